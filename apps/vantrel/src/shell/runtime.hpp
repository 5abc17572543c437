// The asynchronous runtime: worker threads running coroutine tasks, a separate pool for blocking
// work, timers, one-shot channels and asynchronous mutexes, over standalone asio.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel_shell {

template <class T = void>
using Tache = asio::awaitable<T>;

// The French text a task's escaping exception becomes.
std::string texte_echec_tache(std::exception_ptr e);

class Runtime {
 public:
  // `travailleurs` worker threads (0: the machine's hardware threads, at least 2) and `bloquants`
  // threads for blocking work (0: 4).
  explicit Runtime(unsigned travailleurs = 0, unsigned bloquants = 0);
  // Stops the threads and waits for them. The application's runtime is never destroyed: the process
  // leaves without running destructors.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& contexte() { return contexte_; }

  // Starts `tache` on the worker threads without waiting for it. An exception escaping it is handed,
  // as its French text, to `en_echec` (on a worker thread).
  void lancer(Tache<void> tache, std::function<void(std::string)> en_echec = {});

  // Runs `f` on the blocking pool and resumes the awaiting task on a worker thread with its result,
  // so the worker is free while `f` runs. An exception thrown by `f` is rethrown in the task.
  template <class F>
  Tache<std::invoke_result_t<F&>> bloquant(F f) {
    using R = std::invoke_result_t<F&>;
    co_await asio::post(pool_.get_executor(), asio::use_awaitable);
    std::exception_ptr erreur;
    if constexpr (std::is_void_v<R>) {
      try {
        f();
      } catch (...) {
        erreur = std::current_exception();
      }
      co_await asio::post(contexte_.get_executor(), asio::use_awaitable);
      if (erreur) std::rethrow_exception(erreur);
    } else {
      std::optional<R> resultat;
      try {
        resultat.emplace(f());
      } catch (...) {
        erreur = std::current_exception();
      }
      co_await asio::post(contexte_.get_executor(), asio::use_awaitable);
      if (erreur) std::rethrow_exception(erreur);
      co_return std::move(*resultat);
    }
  }

  // Waits `duree` without holding a worker.
  Tache<void> attendre(std::chrono::steady_clock::duration duree);

 private:
  asio::io_context contexte_;
  asio::executor_work_guard<asio::io_context::executor_type> garde_;
  asio::thread_pool pool_;
  std::vector<std::thread> travailleurs_;
};

// An asynchronous mutex: `co_await verrouiller()` suspends the task (not its thread) until the lock
// is free, and gives a guard that unlocks when it goes. Waiters are served in arrival order.
class MutexAsync {
 public:
  class Garde {
   public:
    Garde() = default;
    explicit Garde(MutexAsync* m) : m_(m) {}
    Garde(Garde&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Garde& operator=(Garde&& o) noexcept {
      if (this != &o) {
        liberer();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~Garde() { liberer(); }
    void liberer() {
      if (m_ != nullptr) std::exchange(m_, nullptr)->deverrouiller();
    }

   private:
    MutexAsync* m_ = nullptr;
  };

  Tache<Garde> verrouiller();

 private:
  void deverrouiller();

  std::mutex mutex_;
  bool pris_ = false;
  std::deque<std::function<void()>> attente_;
};

// A one-shot channel: one value sent once, received by one awaiting task. A second send is refused
// (false). A receiver that arrives after the send gets the value at once.
template <class T>
class CanalUnique {
 public:
  bool envoyer(T valeur) {
    std::function<void()> reveil;
    {
      std::lock_guard verrou(mutex_);
      if (envoye_) return false;
      envoye_ = true;
      valeur_.emplace(std::move(valeur));
      reveil = std::move(attente_);
    }
    if (reveil) reveil();
    return true;
  }

  // Suspends until the value is there; to be awaited by one task only.
  Tache<T> recevoir() {
    auto executeur = co_await asio::this_coro::executor;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, executeur](auto gestionnaire) mutable {
          std::unique_lock verrou(mutex_);
          if (envoye_) {
            verrou.unlock();
            asio::post(executeur, std::move(gestionnaire));
            return;
          }
          auto partage = std::make_shared<decltype(gestionnaire)>(std::move(gestionnaire));
          attente_ = [executeur, partage] { asio::post(executeur, std::move(*partage)); };
        },
        asio::use_awaitable);
    std::lock_guard verrou(mutex_);
    co_return std::move(*valeur_);
  }

 private:
  std::mutex mutex_;
  bool envoye_ = false;
  std::optional<T> valeur_;
  std::function<void()> attente_;
};

}  // namespace vantrel_shell

/*
 * Runs coroutine tasks on threads that share contexte_, while blocking work has its own pool. The
 * asynchronous mutex parks waiting tasks as callbacks in a queue, and unlocking posts the next one
 * to its own executor.
 */
#include "shell/runtime.hpp"

#include <fmt/core.h>

#include <memory>
#include <stdexcept>

namespace vantrel_shell {

std::string texte_echec_tache(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return fmt::format("la tâche a échoué : {}", x.what());
  } catch (...) {
  }
  return "la tâche a échoué : erreur inconnue";
}

Runtime::Runtime(unsigned travailleurs, unsigned bloquants)
    : garde_(asio::make_work_guard(contexte_)), pool_(bloquants == 0 ? 4 : bloquants) {
  // hardware_concurrency() may return 0 when the count is unknown; the minimum of 2 covers that.
  if (travailleurs == 0) travailleurs = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < travailleurs; ++i) travailleurs_.emplace_back([this] { contexte_.run(); });
}

Runtime::~Runtime() {
  // stop() makes run() return even with tasks pending, and those are not resumed. Must not be
  // called from a worker, which would then join itself.
  garde_.reset();
  contexte_.stop();
  for (auto& t : travailleurs_) t.join();
  pool_.stop();
  pool_.join();
}

void Runtime::lancer(Tache<void> tache, std::function<void(std::string)> en_echec) {
  asio::co_spawn(contexte_, std::move(tache), [en_echec = std::move(en_echec)](std::exception_ptr e) {
    if (e && en_echec) en_echec(texte_echec_tache(e));
  });
}

Tache<void> Runtime::attendre(std::chrono::steady_clock::duration duree) {
  asio::steady_timer minuterie(co_await asio::this_coro::executor, duree);
  co_await minuterie.async_wait(asio::use_awaitable);
}

Tache<MutexAsync::Garde> MutexAsync::verrouiller() {
  auto executeur = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, executeur](auto gestionnaire) mutable {
        std::unique_lock verrou(mutex_);
        if (!pris_) {
          pris_ = true;
          verrou.unlock();
          asio::post(executeur, std::move(gestionnaire));
          return;
        }
        // std::function needs a copyable target and the handler can only be moved, so it is held
        // through a shared pointer.
        auto partage = std::make_shared<decltype(gestionnaire)>(std::move(gestionnaire));
        attente_.push_back([executeur, partage] { asio::post(executeur, std::move(*partage)); });
      },
      asio::use_awaitable);
  co_return Garde(this);
}

void MutexAsync::deverrouiller() {
  std::function<void()> suivant;
  {
    std::lock_guard verrou(mutex_);
    if (attente_.empty()) {
      pris_ = false;
      return;
    }
    suivant = std::move(attente_.front());  // the lock passes straight to the next waiter
    attente_.pop_front();
  }
  // Called after mutex_ is released; pris_ stayed true, so no newcomer can take the lock in
  // between.
  suivant();
}

}  // namespace vantrel_shell

// The one-shot channel through which the client hands the outcome of an exchange to whoever waits
// for it. The producer (`Promesse`) completes it exactly once, usually on the client's network
// thread; the consumer (`Issue`) either blocks for it or registers one continuation, which an event
// loop can use to resume a task on its own executor.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantrel_passerelle {

namespace detail {
template <class T>
struct EtatIssue {
  std::mutex verrou;
  std::condition_variable pret;
  std::optional<T> valeur;
  std::move_only_function<void(T)> suite;
  bool tenue = false;
};
}  // namespace detail

template <class T>
class Issue {
 public:
  explicit Issue(std::shared_ptr<detail::EtatIssue<T>> etat) : etat_(std::move(etat)) {}

  // Whether the outcome has arrived (and was not yet handed to a continuation).
  bool prete() const {
    std::lock_guard verrou(etat_->verrou);
    return etat_->valeur.has_value();
  }

  // Blocks until the outcome arrives and takes it. Call at most once, and not together with `alors`.
  T attendre() {
    std::unique_lock verrou(etat_->verrou);
    etat_->pret.wait(verrou, [&] { return etat_->valeur.has_value(); });
    T valeur = std::move(*etat_->valeur);
    etat_->valeur.reset();
    return valeur;
  }

  // Hands the outcome to `suite` exactly once: at once on this thread when it is already there,
  // otherwise on the thread that completes it (the continuation must not block that thread).
  void alors(std::move_only_function<void(T)> suite) {
    std::unique_lock verrou(etat_->verrou);
    if (etat_->valeur) {
      T valeur = std::move(*etat_->valeur);
      etat_->valeur.reset();
      verrou.unlock();
      suite(std::move(valeur));
      return;
    }
    etat_->suite = std::move(suite);
  }

 private:
  std::shared_ptr<detail::EtatIssue<T>> etat_;
};

template <class T>
class Promesse {
 public:
  Promesse() : etat_(std::make_shared<detail::EtatIssue<T>>()) {}

  Issue<T> issue() const { return Issue<T>(etat_); }

  // Completes the channel; later calls are ignored.
  void tenir(T valeur) {
    std::unique_lock verrou(etat_->verrou);
    if (etat_->tenue) return;
    etat_->tenue = true;
    if (etat_->suite) {
      auto suite = std::move(etat_->suite);
      verrou.unlock();
      suite(std::move(valeur));
      return;
    }
    etat_->valeur.emplace(std::move(valeur));
    verrou.unlock();
    etat_->pret.notify_all();
  }

 private:
  std::shared_ptr<detail::EtatIssue<T>> etat_;
};

}  // namespace vantrel_passerelle

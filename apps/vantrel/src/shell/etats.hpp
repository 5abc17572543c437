// The registry of managed states: exactly one instance per type for the life of the process.
#pragma once

#include <fmt/core.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vantrel_shell {

class RegistreEtats {
 public:
  // Registers the state of type T. A second registration of the same type is a programming error:
  // it is reported on the standard error stream and the process aborts.
  template <class T>
  void enregistrer(std::shared_ptr<T> etat) {
    std::lock_guard verrou(mutex_);
    if (!etats_.emplace(std::type_index(typeid(T)), std::move(etat)).second) {
      fmt::print(stderr, "état géré enregistré deux fois : {}\n", typeid(T).name());
      std::abort();
    }
  }

  // The state of type T, or null when none was registered. Entries are never removed or replaced,
  // so the reference stays valid for the life of the registry.
  template <class T>
  std::shared_ptr<T> obtenir() const {
    std::lock_guard verrou(mutex_);
    const auto it = etats_.find(std::type_index(typeid(T)));
    if (it == etats_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> etats_;
};

}  // namespace vantrel_shell

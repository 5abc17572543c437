/*
 * Keeps prepared operations between their deposit and their single withdrawal, in a map for lookup
 * and a queue for age. Both change together under one mutex, so an identifier in one is also in
 * the other. The free functions at the end only forward to the state, the last one narrowing the
 * client to const.
 */
#include "assistant/etats.hpp"

#include <algorithm>

namespace vantrel_assistant {

void EtatAssistant::deposer_preparation(const std::string& id, Preparation preparation) {
  std::lock_guard verrou(preparations_mutex);
  if (preparations.erase(id) > 0) std::erase(ordre_preparations_, id);
  // With 32 waiting, a new identifier drops the oldest and the count returns to 32; a replaced one
  // was erased above, so it evicts nobody.
  while (preparations.size() >= kPreparationsMax && !ordre_preparations_.empty()) {
    preparations.erase(ordre_preparations_.front());
    ordre_preparations_.pop_front();
  }
  ordre_preparations_.push_back(id);
  preparations.insert_or_assign(id, std::move(preparation));
}

std::optional<Preparation> EtatAssistant::prendre_preparation(const std::string& id) {
  std::lock_guard verrou(preparations_mutex);
  auto trouvee = preparations.find(id);
  if (trouvee == preparations.end()) return std::nullopt;
  Preparation preparation = std::move(trouvee->second);
  preparations.erase(trouvee);
  std::erase(ordre_preparations_, id);
  return preparation;
}

std::expected<BaseVerrouillee, std::string> base(EtatAssistant& etat, vantrel_shell::Application& application) {
  return etat.base(application);
}

std::expected<std::shared_ptr<const vantrel_passerelle::Passerelle>, std::string> passerelle(
    EtatAssistant& etat, vantrel_shell::Application& application) {
  auto p = etat.passerelle(application);
  if (!p) return std::unexpected(p.error());
  return std::shared_ptr<const vantrel_passerelle::Passerelle>(std::move(*p));
}

}  // namespace vantrel_assistant

#include "assistant/etats.hpp"

namespace vantrel_assistant {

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

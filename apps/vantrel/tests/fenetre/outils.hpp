// Helpers of the window tests: pages built in memory, running the GTK loop until something holds,
// and running a script in the page.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "shell/gtk/fenetre.hpp"

namespace vantrel_test {

// A configuration whose file table holds `fichiers` (path, content type, content), compressed here.
class ConfigurationTest {
 public:
  ConfigurationTest(std::vector<std::tuple<std::string, std::string, std::string>> fichiers);
  const vantrel_config::Configuration& configuration() const { return configuration_; }

 private:
  std::vector<std::string> chemins_;
  std::vector<std::string> types_;
  std::vector<std::vector<uint8_t>> flux_;
  std::vector<vantrel_config::FichierEmbarque> entrees_;
  vantrel_config::TableFichiers table_;
  vantrel_config::Configuration configuration_;
};

// A page with only the bridge module below (index.html and pont.js).
ConfigurationTest page_pont();
// Window options for tests: an ephemeral context, and closing the window ends nothing.
vantrel_shell::OptionsFenetre options_test();

// Runs the GTK loop until `condition` holds or `delai` passes; whether it held.
bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai = std::chrono::seconds(30));
// Runs the loop for `duree`.
void patienter(std::chrono::milliseconds duree);
// Runs `corps` as the body of an async function in the page and gives its result as JSON; none when
// it throws or does not finish within `delai`.
std::optional<nlohmann::json> executer(WebKitWebView* vue, const std::string& corps,
                                       std::chrono::milliseconds delai = std::chrono::seconds(60));
// Opens the window and waits until its page has loaded.
bool ouvrir_et_charger(vantrel_shell::ApplicationGtk& app);

// The bridge module of the test pages: `window.appeler(nom, args)` resolves with "ok" or rejects
// with "erreur"; `window.recus` collects what the native side sends; `window.prochainId()`.
extern const char* const kPontJs;

}  // namespace vantrel_test

// The further windows on GTK 3 and WebKitGTK: each a GtkWindow holding one WebKitWebView. They all
// share one ephemeral web context of their own, on which neither the `app` nor the `ipc` scheme is
// registered: nothing of the sites they show is written to disk, and their pages cannot reach the
// application's files or commands.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "shell/fenetres.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vantrel_shell {

class FenetresGtk final : public Fenetres {
 public:
  // GTK must be initialised; main thread.
  FenetresGtk();
  // Destroys the windows still open.
  ~FenetresGtk() override;
  FenetresGtk(const FenetresGtk&) = delete;
  FenetresGtk& operator=(const FenetresGtk&) = delete;

  std::expected<void, std::string> creer(DescriptionFenetre description) override;
  bool existe(std::string_view etiquette) const override;
  std::expected<void, std::string> fermer(std::string_view etiquette) override;
  std::expected<void, std::string> detruire(std::string_view etiquette) override;
  std::expected<void, std::string> sur_evenement(std::string_view etiquette,
                                                 std::function<void(EvenementFenetre)> hook) override;
  std::expected<void, std::string> presenter(std::string_view etiquette) override;
  void poster(std::function<void()> f) override;

  // The window's web view, or null (tests).
  WebKitWebView* vue(std::string_view etiquette) const;

#ifdef VANTREL_FENETRES_CERTIFICAT_ESSAI
  // Test builds only: the certificate in `fichier_pem` is accepted when `hote` presents it.
  std::expected<void, std::string> autoriser_certificat(const std::string& fichier_pem, const std::string& hote);
#endif

  struct Fenetre;

 private:
  WebKitWebContext* contexte();
  Fenetre* trouver(std::string_view etiquette) const;

  WebKitWebContext* contexte_ = nullptr;
  std::map<std::string, std::shared_ptr<Fenetre>, std::less<>> fenetres_;
};

}  // namespace vantrel_shell

// The window's native dialogs and drops as the page meets them: the file chooser and the message
// dialog driven as a user would, the page's alert and confirm, and one real drag from another window
// moved by XTest. Every chosen or dropped path is granted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ner_test_support.hpp"
#include "outils.hpp"
#include "processus.hpp"

namespace {

using namespace vantrel_test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Every 50 ms, hands each mapped top-level window of type `type` to `action`, again at each tick
// until the action answers true for it (it is then done with).
class SurDialogue {
 public:
  // The timer holds a bare pointer to this object and runs on the default main context. The action
  // therefore fires while something iterates that context, as executer does during its wait, and
  // whatever it captures by reference must outlive the pilot.
  SurDialogue(GType type, std::function<bool(GtkWidget*)> action) : type_(type), action_(std::move(action)) {
    source_ = g_timeout_add(50, &SurDialogue::tic, this);
  }
  ~SurDialogue() {
    if (source_ != 0) g_source_remove(source_);
  }
 private:
  static gboolean tic(gpointer moi) {
    auto* s = static_cast<SurDialogue*>(moi);
    GList* liste = gtk_window_list_toplevels();
    // Matches are collected first and acted on afterwards, because an action may close a dialog
    // and so change the list of top-level windows.
    std::vector<GtkWidget*> nouveaux;
    for (GList* l = liste; l != nullptr; l = l->next) {
      auto* w = GTK_WIDGET(l->data);
      if (G_TYPE_CHECK_INSTANCE_TYPE(w, s->type_) && gtk_widget_get_mapped(w) &&
          g_object_get_data(G_OBJECT(w), "vantrel-test-fait") == nullptr)
        nouveaux.push_back(w);
    }
    g_list_free(liste);
    // The mark sits on the widget itself, so a dialog already dealt with is skipped at later
    // ticks, while a new dialog of the same type starts unmarked.
    for (GtkWidget* w : nouveaux)
      if (s->action_(w)) g_object_set_data(G_OBJECT(w), "vantrel-test-fait", s);
    // The timer goes on after a success, which lets one pilot answer several dialogs in a row, as
    // the alert and confirm test needs.
    return G_SOURCE_CONTINUE;
  }

  GType type_;
  std::function<bool(GtkWidget*)> action_;
  guint source_ = 0;
};

class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ouvrir_et_charger(app_));
    // The bridge script sets window.pret in its last statement, so once it reads true,
    // window.appeler and window.recus exist too.
    ASSERT_TRUE(attendre([&] { return executer(app_.vue(), "return window.pret === true;") == Json(true); }));
  }
  // The dialog is modal and belongs to the main window.
  void verifier_modal(GtkWidget* d) {
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(d))), app_.fenetre());
  }

  // Declared before app_, which is built from its configuration; members are destroyed in reverse
  // order, so the file table outlives the application.
  ConfigurationTest config_ = page_pont();
  vantrel_shell::ApplicationGtk app_{config_.configuration(), nullptr, options_test()};
  merovan_ner::testing::TempDir dossier_;
};

TEST_F(Documents, FileChooserGrantsReadingOfThePathChosen) {
  const fs::path note = dossier_.write("note.txt", "Jean Dupont");
  // Counts the pilot's calls. Call 0 checks the dialog and asks for the file, and returns false to
  // be called again; later calls wait until the chooser reports that file.
  int etape = 0;
  std::string filtre;
  SurDialogue pilote(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget* d) {
    auto* fc = GTK_FILE_CHOOSER(d);
    if (etape++ == 0) {
      verifier_modal(d);
      EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_OPEN);
      EXPECT_FALSE(gtk_file_chooser_get_select_multiple(fc));
      if (GtkFileFilter* f = gtk_file_chooser_get_filter(fc)) filtre = gtk_file_filter_get_name(f);
      gtk_file_chooser_set_filename(fc, note.c_str());
      return false;
    }
    // The chooser selects the file once its folder is read.
    char* choisi = gtk_file_chooser_get_filename(fc);
    // Null means nothing is selected yet. The comparison is made before the string is freed, and
    // the dialog is accepted only when the selection is the expected note.
    const bool pret = choisi != nullptr && note == choisi;
    g_free(choisi);
    if (pret) gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    return pret;
  });
  // The script stays pending while the dialog is open. The pilot's ticks run inside executer's
  // wait, so the reply comes back after the dialog has been answered.
  const auto r = executer(app_.vue(), R"js(
    return await appeler("_dialogue_ouvrir", {titre: "Ouvrir un document",
                                               filtres: [{nom: "Documents", extensions: ["txt", "docx", "pdf"]}]});)js");
  EXPECT_EQ(r, Json(note.string()));
  EXPECT_EQ(filtre, "Documents");
  // Opening grants reading alone: the same path must still be refused for writing.
  EXPECT_TRUE(app_.autorisations().verifier_lecture(note.string()).has_value());
  EXPECT_FALSE(app_.autorisations().verifier_ecriture(note.string()).has_value());
}

TEST_F(Documents, SaveDialogOffersTheDefaultPathAndGrantsWriting) {
  // This file is not created, so the grant checked below concerns a path where nothing exists yet.
  const fs::path attendu = dossier_.path() / "note_protege.docx";
  std::string nom;
  std::string dossier;
  SurDialogue pilote(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget* d) {
    auto* fc = GTK_FILE_CHOOSER(d);
    verifier_modal(d);
    EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_SAVE);
    // GTK returns newly allocated strings here, copied and then freed. The action runs again at
    // each tick until the dialog closes, and each run overwrites the previous values.
    if (gchar* n = gtk_file_chooser_get_current_name(fc)) {
      nom = n;
      g_free(n);
    }
    if (gchar* f = gtk_file_chooser_get_current_folder(fc)) {
      dossier = f;
      g_free(f);
    }
    // The chooser may hold the answer back while it checks the folder: asked again until it closes.
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    return false;
  });
  const auto r = executer(app_.vue(), "return await appeler(\"_dialogue_enregistrer\", {titre: null, chemin_defaut: " +
                                          Json(attendu.string()).dump() +
                                          ", filtres: [{nom: \"Document Word\", extensions: [\"docx\"]}]});");
  EXPECT_EQ(nom, "note_protege.docx");
  EXPECT_EQ(dossier, dossier_.path().string());
  EXPECT_EQ(r, Json(attendu.string()));
  // The mirror of the opening case: writing is granted and reading is not.
  EXPECT_TRUE(app_.autorisations().verifier_ecriture(attendu.string()).has_value());
  EXPECT_FALSE(app_.autorisations().verifier_lecture(attendu.string()).has_value());
}

TEST_F(Documents, CancelledChooserGrantsNothing) {
  SurDialogue pilote(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget* d) {
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    return true;
  });
  const auto r = executer(app_.vue(), "return await appeler(\"_dialogue_ouvrir\", {titre: null, filtres: []});");
  // Cancelling is a normal reply of null. A rejected call would make executer return an empty
  // optional, which does not equal Json(nullptr).
  EXPECT_EQ(r, Json(nullptr));
}

TEST_F(Documents, MessageDialogAnswersTheLabelClicked) {
  struct Cas {
    int reponse;  // the button's index, or GTK_RESPONSE_DELETE_EVENT for closing the dialog
    Json attendu;
  };
  // GTK's response codes such as GTK_RESPONSE_DELETE_EVENT are negative while button indexes start
  // at 0, so the sign of reponse tells a click from a close.
  for (const Cas& c : {Cas{1, "Quitter"}, Cas{0, "Annuler"}, Cas{GTK_RESPONSE_DELETE_EVENT, nullptr}}) {
    std::vector<std::string> libelles;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    // Built anew for each case, so that it captures that case's variables and its timer is removed
    // before the next dialog opens.
    SurDialogue pilote(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget* d) {
      verifier_modal(d);
      g_object_get(d, "message-type", &type, nullptr);
      // The response id of a button is its index in boutons: 0 gives Annuler and 1 gives Quitter.
      // The labels are read before the click, since answering may close the dialog.
      for (int i = 0; i < 2; ++i)
        if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), i))
          libelles.push_back(gtk_button_get_label(GTK_BUTTON(b)));
      // With reponse 1 the Quitter button is clicked and the page receives "Quitter"; with the
      // delete event no button is involved and it receives null.
      if (c.reponse >= 0) gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), c.reponse)));
      else gtk_dialog_response(GTK_DIALOG(d), c.reponse);
      return true;
    });
    const auto r = executer(app_.vue(), R"js(
      return await appeler("_dialogue_message", {titre: "Quitter", message: "Quitter sans enregistrer ?",
                                                  genre: "avertissement", boutons: ["Annuler", "Quitter"]});)js");
    EXPECT_EQ(r, c.attendu) << c.reponse;
    EXPECT_EQ(libelles, (std::vector<std::string>{"Annuler", "Quitter"}));
    EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  }
}

TEST_F(Documents, AlertAndConfirmAreNativeMessageDialogs) {
  // Clicks, in order: alert's OK, confirm's OK, confirm's Annuler; closing the last confirm.
  const std::vector<std::string> clics = {"OK", "OK", "Annuler", ""};
  // Moves on by one for each dialog, so the four entries of clics match the four calls of the
  // script. A further dialog would be closed, and its text would make the comparison of textes
  // fail.
  size_t n = 0;
  std::vector<std::string> textes;
  SurDialogue pilote(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget* d) {
    verifier_modal(d);
    gchar* texte = nullptr;
    g_object_get(d, "text", &texte, nullptr);
    textes.push_back(texte == nullptr ? "" : texte);
    g_free(texte);
    const std::string clic = n < clics.size() ? clics[n++] : "";
    if (clic.empty()) {
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
      return true;
    }
    // The button is sought by its label among ids 0 to 2, so the test does not depend on which id
    // each native button has. Ids without a button give null and are passed over.
    for (int i = 0; i < 3; ++i)
      if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), i); b && gtk_button_get_label(GTK_BUTTON(b)) == clic) {
        gtk_button_clicked(GTK_BUTTON(b));
        return true;
      }
    // The dialog is closed even after this failure, because the script is blocked on it and
    // executer would otherwise wait for its whole delay.
    ADD_FAILURE() << "pas de bouton " << clic;
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
    return true;
  });
  // alert and confirm block the script, and the array is evaluated from left to right, so the
  // dialogs appear one at a time in the order of clics.
  const auto r = executer(app_.vue(), R"js(
    alert("Document exporté.");
    return [confirm("Supprimer ?"), confirm("Vraiment ?"), confirm("Fermer ?")];)js");
  // OK gives true; the Annuler button and closing the window both give false.
  EXPECT_EQ(r, Json::parse("[true,false,false]"));
  EXPECT_EQ(textes, (std::vector<std::string>{"Document exporté.", "Supprimer ?", "Vraiment ?", "Fermer ?"}));
}

// A source window of the test offers a file list; XTest presses, moves and releases the pointer
// over the web view. The page hears "enter" and "drop" with the path, the path is granted, and the
// window's page stays where it was.
TEST_F(Documents, RealDragFromAnotherWindowReachesThePage) {
  // The space and the accented letters are percent-encoded in the URI, a space becoming %20, so
  // the page's path matches only if the URI was decoded.
  const fs::path note = dossier_.write("dépôt note.txt", "Jean Dupont");
  gchar* uri = g_filename_to_uri(note.c_str(), nullptr, nullptr);
  const std::string uri_note = uri;
  g_free(uri);

  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Without decoration and placed at the origin, the 200 × 200 window lies under the fixed screen
  // coordinates that xdotool uses below.
  gtk_window_set_decorated(GTK_WINDOW(source), FALSE);
  gtk_window_move(GTK_WINDOW(source), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
  GtkWidget* boite = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), boite);
  static const GtkTargetEntry kCibles[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(boite, GDK_BUTTON1_MASK, kCibles, 1, GDK_ACTION_COPY);
  using Donner = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
  // A lambda without captures converts to the plain function pointer the signal needs, so the URI
  // travels as user data. uri_note outlives the source window, which is destroyed before the test
  // ends.
  const Donner donner = [](GtkWidget*, GdkDragContext*, GtkSelectionData* d, guint, guint, gpointer u) {
    // The second URI names no local file. The check on chemins further down expects the note
    // alone, so this one must be left out of the paths.
    const gchar* uris[] = {static_cast<const std::string*>(u)->c_str(), "https://exemple.org/x.pdf", nullptr};
    gtk_selection_data_set_uris(d, const_cast<gchar**>(uris));
  };
  g_signal_connect(boite, "drag-data-get", G_CALLBACK(donner), const_cast<std::string*>(&uri_note));
  gtk_widget_show_all(source);
  gtk_window_move(GTK_WINDOW(app_.fenetre()), 300, 0);
  // Moves are asynchronous under X. The application must really be at x = 300, clear of the source
  // that covers x 0 to 199, before the pointer sets off.
  ASSERT_TRUE(attendre([&] {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(app_.fenetre()), &x, &y);
    return gtk_widget_get_mapped(source) && x == 300;
  }));
  patienter(std::chrono::milliseconds(300));
  // Kept for the last check: a drop must not make the view navigate to the dropped file.
  const std::string adresse = webkit_web_view_get_uri(app_.vue());

  // The press at (100, 100) lands in the source and the 20-pixel move passes GTK's drag threshold.
  // (250, 150) lies in the gap between the windows and (600, 300) over the application; a second
  // move there precedes the release. A separate process does this so that the test can keep the
  // GTK loop turning, which both ends of the drag need.
  Processus xdotool("/usr/bin/xdotool",
                    {"mousemove", "100", "100", "sleep", "0.3", "mousedown", "1", "sleep", "0.3", "mousemove", "120",
                     "120", "sleep", "0.3", "mousemove", "250", "150", "sleep", "0.3", "mousemove", "600", "300",
                     "sleep", "0.3", "mousemove", "620", "320", "sleep", "0.5", "mouseup", "1"});
  // Reads the drag messages the page has received so far. A failed script counts as no message, so
  // the polling simply goes on.
  const auto depots = [&] {
    return executer(app_.vue(), "return window.recus.filter((m) => m.evenement === '_depot').map((m) => m.donnees);")
        .value_or(Json::array());
  };
  const bool depose = attendre(
      [&] {
        for (const Json& d : depots())
          if (d["type"] == "drop") return true;
        return false;
      },
      std::chrono::seconds(30));
  EXPECT_EQ(xdotool.attendre(), 0) << xdotool.erreurs();
  gtk_widget_destroy(source);
  ASSERT_TRUE(depose) << depots().dump();

  const Json recus = depots();
  std::vector<std::string> types;
  // Runs of the same type are folded: enter, x, x, drop becomes enter, x, drop. The drop already
  // seen guarantees that types has a first and a last element.
  for (const Json& d : recus)
    if (const auto type = d["type"].get<std::string>(); types.empty() || types.back() != type) types.push_back(type);
  EXPECT_EQ(types.front(), "enter") << recus.dump();
  EXPECT_EQ(types.back(), "drop") << recus.dump();
  // Paths go with enter and drop; messages of the other types must carry an empty list.
  for (const Json& d : recus) {
    if (d["type"] == "enter" || d["type"] == "drop") EXPECT_EQ(d["chemins"], Json::array({note.string()})) << d;
    else EXPECT_EQ(d["chemins"], Json::array()) << d;
  }
  EXPECT_TRUE(app_.autorisations().verifier_lecture(note.string()).has_value());
  // Leaves time for a navigation caused by the drop to show up before the address is compared.
  patienter(std::chrono::milliseconds(300));
  EXPECT_EQ(webkit_web_view_get_uri(app_.vue()), adresse);
}

}  // namespace

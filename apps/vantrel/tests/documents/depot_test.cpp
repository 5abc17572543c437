// What a drop's text/uri-list gives the page: local paths only, decoded, valid UTF-8.
#include <gtest/gtest.h>

#include "shell/gtk/depot.hpp"

namespace {

TEST(Depot, UriListTable) {
  struct Cas {
    std::string liste;
    std::vector<std::string> chemins;
  };
  const Cas cas[] = {
      {"file:///tmp/note.txt\r\n", {"/tmp/note.txt"}},
      {"file:///tmp/a%20b%23c.txt", {"/tmp/a b#c.txt"}},
      {"file:///tmp/%C3%A9t%C3%A9.pdf\r\nfile:///tmp/b.docx\r\n", {"/tmp/été.pdf", "/tmp/b.docx"}},
      {"file:///tmp/a.txt\nfile:///tmp/b.txt\n", {"/tmp/a.txt", "/tmp/b.txt"}},
      {"# commentaire\r\nfile:///tmp/a.txt\r\n", {"/tmp/a.txt"}},
      {"file://localhost/tmp/a.txt", {"/tmp/a.txt"}},
      // Not local files: another machine's, the web's, another scheme's.
      {"file://serveur/partage/a.txt\r\nhttps://exemple.org/a.pdf\r\nsmb://serveur/a.txt\r\n", {}},
      // Not valid UTF-8 once decoded: the page could not name it back.
      {"file:///tmp/%FF.txt\r\nfile:///tmp/ok.txt", {"/tmp/ok.txt"}},
      // Escapes that name no path of their own.
      {"file:///tmp/a%00b.txt\r\nfile:///tmp/a%2Fb.txt\r\nfile:///tmp/%zz", {}},
      {"/tmp/pas-une-uri.txt\r\n", {}},
      {"", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(vantrel_shell::chemins_uri_list(c.liste), c.chemins) << c.liste;
}

}  // namespace

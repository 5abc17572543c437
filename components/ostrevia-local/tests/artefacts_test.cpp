/*
 * Checks that `depuis_racine` derives the four artefact paths by joining fixed relative names to
 * the given root, using a root that need not exist on disk.
 */
#include "ostrevia_local/artefacts.hpp"

#include <gtest/gtest.h>

namespace ostrevia_local {
namespace {

TEST(Artefacts, PathsUnderTheRootWithoutTouchingIt) {
  const Artefacts a = Artefacts::depuis_racine("/nulle/part/artefacts");
  EXPECT_EQ(a.modele, "/nulle/part/artefacts/ner7l_fp32");
  EXPECT_EQ(a.pack, "/nulle/part/artefacts/pack/pack.json");
  EXPECT_EQ(a.pdfium, "/nulle/part/artefacts/pdfium/libpdfium.so");
  EXPECT_EQ(a.lecteur, "/nulle/part/artefacts/lecteur/vantrel-lecteur");
}

}  // namespace
}  // namespace ostrevia_local

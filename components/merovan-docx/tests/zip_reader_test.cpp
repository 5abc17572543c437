/*
 * Runs archives built in memory through the reader's three stages: opening the container, opening
 * an entry, and inflating it under a budget. read_all drives them in that order and stops at the
 * first error, marking it "open:", "entry:" or "read <name>:", so expectations fix the stage that
 * refuses a fault as well as the message. The cases go from valid forms through damaged ones to
 * the limits on inflated size.
 */
#include "merovan_docx/zip_reader.hpp"

#include <gtest/gtest.h>

#include "zip_fixture.hpp"

namespace merovan_docx::zip {
namespace {

using fixtures::build_zip;
using fixtures::ZipEntrySpec;

// Other fields keep their defaults, a UTF-8 name and no overrides; tests that need a fault set it
// on the returned spec.
ZipEntrySpec entry(std::string name, std::string data, bool deflate = true) {
  ZipEntrySpec e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.deflate = deflate;
  return e;
}

// Reads every entry; "name=content" lines, or the first error message.
std::string read_all(const std::vector<std::uint8_t>& bytes, InflateLimits limits = {}) {
  auto archive = Archive::open(bytes);
  if (!archive) return "open: " + archive.error().message();
  // One budget serves the whole archive, so the total adds up across entries; a new one per entry
  // would restart the count.
  InflateBudget budget(limits);
  std::string out;
  for (const Entry& e : archive->entries()) {
    // Directories are opened too, before they are recognised, so a fault in their headers is also
    // reported.
    auto data = archive->open_entry(e);
    if (!data) return "entry: " + data.error().message();
    if (e.is_directory()) {
      out += e.name + " (dir)\n";
      continue;
    }
    auto content = read_entry(*data, budget);
    if (!content) return "read " + e.name + ": " + content.error().message();
    out += e.name + "=" + *content + "\n";
  }
  return out;
}

TEST(ZipReader, StoredAndDeflateInCentralDirectoryOrder) {
  // Names are deliberately not in alphabetical order, so a reader that sorted them would fail.
  std::string big(100000, 'x');
  auto bytes = build_zip({entry("b.txt", "stored", false), entry("a.xml", "<a/>"), entry("d/", "", false),
                          entry("big", big), entry("empty", "")});
  EXPECT_EQ(read_all(bytes), "b.txt=stored\na.xml=<a/>\nd/ (dir)\nbig=" + big + "\nempty=\n");
}

TEST(ZipReader, Zip64RecordsAndFields) {
  fixtures::ZipOptions z64;
  z64.zip64 = true;
  auto bytes = build_zip({entry("one", "1"), entry("two", "22", false)}, z64);
  EXPECT_EQ(read_all(bytes), "one=1\ntwo=22\n");
}

TEST(ZipReader, ArchiveCommentIsSkipped) {
  fixtures::ZipOptions opt;
  // The comment contains the end record's signature. A search from the end of the file meets it
  // before the real record and must not settle for it.
  opt.comment = "a comment with PK\x05\x06 inside";
  EXPECT_EQ(read_all(build_zip({entry("a", "b")}, opt)), "a=b\n");
}

TEST(ZipReader, NamesDecodedAsUtf8OrCodePage437) {
  ZipEntrySpec cp437 = entry("caf\x82.xml", "x");  // 0x82 is é in code page 437
  cp437.utf8_name = false;
  ZipEntrySpec utf8 = entry("caf\xC3\xA9.xml", "y");
  ZipEntrySpec box = entry("\xC9\xCD\xBB", "z");  // box drawing in code page 437
  box.utf8_name = false;
  // The first two names decode to the same text from different bytes, and both entries are still
  // listed.
  EXPECT_EQ(read_all(build_zip({cp437, utf8, box})),
            "caf\xC3\xA9.xml=x\ncaf\xC3\xA9.xml=y\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97=z\n");
  // In UTF-8, 0xE9 announces two more bytes and the name ends there. The fault surfaces at open,
  // so one bad name refuses the whole archive.
  ZipEntrySpec bad = entry("caf\xE9", "x");  // flagged UTF-8 but Latin-1
  EXPECT_EQ(read_all(build_zip({bad})), "open: invalid Zip archive: nom d'entrée en UTF-8 invalide");
}

TEST(ZipReader, EntryFaults) {
  ZipEntrySpec encrypted = entry("secret", "x");
  // Only the flag is set and the data stays plain, so the refusal rests on the flag alone.
  encrypted.encrypted = true;
  EXPECT_EQ(read_all(build_zip({encrypted})),
            "entry: unsupported Zip archive: Password required to decrypt file");

  ZipEntrySpec bzip = entry("b", "x");
  bzip.method = 12;
  EXPECT_EQ(read_all(build_zip({bzip})),
            "entry: unsupported Zip archive: méthode de compression 12 non prise en charge");

  ZipEntrySpec crc = entry("c", "content");
  // The content inflates correctly, so only the comparison at the end can fail. The stored variant
  // shows that the checksum is also verified without Deflate.
  crc.crc = 0x12345678;
  EXPECT_EQ(read_all(build_zip({crc})), "read c: Invalid checksum");
  ZipEntrySpec stored_crc = entry("s", "content", false);
  stored_crc.crc = 1;
  EXPECT_EQ(read_all(build_zip({stored_crc})), "read s: Invalid checksum");

  ZipEntrySpec longer = entry("l", "content");
  // The content is 7 bytes long: a declared 3 is exceeded, and the 30 used below is not reached.
  longer.declared_size = 3;
  EXPECT_EQ(read_all(build_zip({longer})), "read l: contenu plus long que la taille déclarée");
  ZipEntrySpec shorter = entry("s", "content");
  shorter.declared_size = 30;
  EXPECT_EQ(read_all(build_zip({shorter})), "read s: contenu plus court que la taille déclarée");

  // Written without compression but labelled Deflate, so the inflater gets these bytes as they
  // are. They open a stored block whose length 0x0302 does not match its complement 0xFFFF.
  ZipEntrySpec garbage = entry("g", "\x01\x02\x03\xFF\xFF", false);
  garbage.method = 8;
  std::string r = read_all(build_zip({garbage}));
  EXPECT_TRUE(r.starts_with("read g: données Deflate")) << r;
}

TEST(ZipReader, BrokenContainers) {
  EXPECT_EQ(read_all({}), "open: invalid Zip archive: fin du répertoire central introuvable");
  std::string text = "this is not a zip archive at all, only text";
  EXPECT_EQ(read_all({text.begin(), text.end()}),
            "open: invalid Zip archive: fin du répertoire central introuvable");

  auto good = build_zip({entry("a", "hello"), entry("b", "world")});
  // Every truncation and every single-byte corruption fails cleanly or reads; none may crash.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // Takes prefixes from 0 bytes up to one short of the whole; none may read as if it were
    // complete.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(read_all(cut), "a=hello\nb=world\n") << n;
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    auto bad = good;
    // Flipping all eight bits guarantees a change. The result is ignored because some fields, such
    // as a timestamp, do not affect the content; what counts is that the call returns.
    bad[i] ^= 0xFF;
    (void)read_all(bad);
  }
  // The local header of the first entry overwritten.
  auto bad_local = good;
  // The central directory is intact, so opening succeeds and the damage appears only when the
  // entry is opened.
  bad_local[0] = 'X';
  EXPECT_EQ(read_all(bad_local), "entry: invalid Zip archive: en-tête local invalide pour a");
}

TEST(ZipReader, TotalInflatedSizeIsCapped) {
  InflateLimits limits;
  limits.max_total = 1000;
  // 600 + 400 reaches the cap of 1000 exactly and passes; with 401 the second entry goes one byte
  // over. The message says 0 Mio because 1000 bytes is less than one.
  EXPECT_EQ(
      read_all(build_zip({entry("a", std::string(600, 'a')), entry("b", std::string(400, 'b'))}), limits)
          .substr(0, 4),
      "a=aa");
  std::string r =
      read_all(build_zip({entry("a", std::string(600, 'a')), entry("b", std::string(401, 'b'))}), limits);
  EXPECT_EQ(r, "read b: contenu décompressé trop volumineux (plus de 0 Mio pour l'ensemble du document)");
}

TEST(ZipReader, SuspiciousCompressionRatioRefused) {
  InflateLimits limits;
  // The ratio counts only above the floor: 200000 zeros compress far beyond 100 to 1 and are
  // refused, while 900 stay below 1000 bytes and pass.
  limits.ratio_floor = 1000;
  limits.max_ratio = 100;
  std::string r = read_all(build_zip({entry("bomb", std::string(200000, '\0'))}), limits);
  EXPECT_TRUE(r.starts_with("read bomb: taux de compression suspect")) << r;
  // Below the floor the ratio does not matter; stored entries have a ratio of one.
  EXPECT_EQ(read_all(build_zip({entry("small", std::string(900, '\0'))}), limits).substr(0, 6), "small=");
  EXPECT_EQ(read_all(build_zip({entry("s", std::string(5000, '\0'), false)}), limits).substr(0, 2), "s=");
}

// With the default limits a zip bomb is refused before anything is inflated.
TEST(ZipReader, ZipBombGivesAClearError) {
  // Widened before the shift; 64 << 20 is 67108864, the size the message reports.
  std::string zeros(std::size_t{64} << 20, '\0');
  auto bytes = build_zip({entry("word/document.xml", zeros)});
  zeros = {};
  std::string r = read_all(bytes);
  // Only the start is compared, since the compressed size that follows depends on the compressor.
  EXPECT_TRUE(r.starts_with("read word/document.xml: taux de compression suspect (67108864 octets pour "))
      << r;
}

}  // namespace
}  // namespace merovan_docx::zip

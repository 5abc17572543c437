// The page walk, its errors and the library's lifecycle, driven through a fake PDFium.
#include "merovan_pdf/extractor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_pdfium.hpp"

namespace merovan_pdf {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeChar;
using testing::FakeObject;
using testing::FakePage;
using testing::FakePdf;
using ::testing::IsEmpty;
using ::testing::Not;

// A page whose one text object draws `word` from x = 0, letters 5 apart.
FakePage page_with(FakePdf& pdf, std::string_view word) {
  FakePage page;
  // No object at all, rather than a text object without letters.
  if (word.empty()) return page;
  FakeObject o;
  o.matrix = {1, 0, 0, 1, 0, 700};
  pdf.objects.push_back(o);
  // Pages refer to objects by their index in pdf.objects, which all pages of the document share.
  page.objects.push_back(static_cast<int>(pdf.objects.size() - 1));
  double x = 0;
  for (char letter : word) {
    FakeChar c;
    // Goes through unsigned char so that a byte above 127 does not turn negative first.
    c.unicode = static_cast<unsigned char>(letter);
    c.object = page.objects.back();
    c.x = x, c.y = 700;
    // Here the order is left, right, bottom, top; `loose` below runs left, top, right, bottom and
    // is one unit taller at each end.
    c.box = {x, x + 5, 698, 707};
    c.loose = {static_cast<float>(x), 708, static_cast<float>(x + 5), 697};
    page.chars.push_back(c);
    // The next letter starts where this one ends: in "un", u covers 0 to 5 and n 5 to 10. The gap
    // of 0 is within kTolerance, so the layout keeps the letters in one word.
    x += 5;
  }
  return page;
}

// Gives each test its own fake PDFium, reached through a pointer to `pdf_`. Extractors are locals
// of the test body, so they are destroyed, and make their last library call, before TearDown takes
// the fake away.
class ExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf_.objects.reserve(16);  // handles are element addresses: keep them stable
    testing::install(&pdf_);
  }
  void TearDown() override { testing::install(nullptr); }

  Extractor start() {
    auto e = Extractor::start(testing::fake_bindings());
    EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().message());
    // Moving empties the extractor left in `e`, so its destructor finds no bindings and does not
    // shut the library down.
    return std::move(*e);
  }

  void expect_all_closed() const {
    EXPECT_EQ(pdf_.open_documents, 0);
    EXPECT_EQ(pdf_.open_pages, 0);
    EXPECT_EQ(pdf_.open_text_pages, 0);
  }

  FakePdf pdf_;
};

// The pages come from `pdf_.pages`, which is empty here; the bytes passed in do not decide the
// result.
TEST_F(ExtractorTest, NoPageGivesNoText) {
  Extractor e = start();
  auto texts = e.extract_pages("%PDF");
  ASSERT_TRUE(texts.has_value());
  EXPECT_THAT(*texts, IsEmpty());
  EXPECT_EQ(join_pages(*texts), "");
  expect_all_closed();
}

TEST_F(ExtractorTest, APageWithoutTextGivesAnEmptyText) {
  pdf_.pages.push_back(page_with(pdf_, "un"));
  pdf_.pages.push_back(page_with(pdf_, ""));
  pdf_.pages.push_back(page_with(pdf_, "trois"));
  Extractor e = start();
  auto texts = e.extract_pages("%PDF");
  ASSERT_TRUE(texts.has_value());
  // The empty page keeps its place, so a text's index is still its page index; only join_pages
  // drops it.
  EXPECT_THAT(*texts, ElementsAre("un", "", "trois"));
  EXPECT_EQ(join_pages(*texts), "un\n\ntrois");
  expect_all_closed();
  // Each text page is closed before its page, every page before the document, and the password is
  // the empty text.
  EXPECT_THAT(pdf_.calls,
              ElementsAre("init", "open password=", "load page 1", "load text 1", "close text 1",
                          "close page 1", "load page 2", "load text 2", "close text 2", "close page 2",
                          "load page 3", "load text 3", "close text 3", "close page 3", "close doc"));
}

TEST_F(ExtractorTest, PageCharsKeepsEveryPage) {
  pdf_.pages.push_back(page_with(pdf_, "ab"));
  pdf_.pages.push_back(page_with(pdf_, "c"));
  Extractor e = start();
  auto pages = e.page_chars("%PDF");
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0].size(), 2u);
  EXPECT_EQ((*pages)[1].size(), 1u);
}

TEST_F(ExtractorTest, UnreadableDocumentPageOrTextPage) {
  // `bad_text` chooses which load fails on `bad_page`: the page itself when false, its text page
  // when true.
  struct Case {
    const char* name;
    bool openable;
    int bad_page;  // 0-based page that fails, or -1
    bool bad_text;
    std::string message;
    std::vector<std::string> tail;  // the last calls
  };
  const std::vector<Case> cases = {
      {"document", false, -1, false, "PDFium ne peut pas ouvrir le document (erreur 3)", {"open password="}},
      {"page", true, 1, false, "page 2 illisible", {"close page 1", "load page 2", "close doc"}},
      {"text page",
       true,
       1,
       true,
       "texte de la page 2 illisible",
       {"load page 2", "load text 2", "close page 2", "close doc"}},
  };
  for (const Case& c : cases) {
    // Assigned in place, so the installed pointer stays valid. The new value brings its own
    // vectors, hence the second reserve.
    pdf_ = FakePdf{};
    pdf_.objects.reserve(16);
    pdf_.openable = c.openable;
    for (const char* word : {"un", "deux", "trois"}) pdf_.pages.push_back(page_with(pdf_, word));
    if (c.bad_page >= 0) {
      (c.bad_text ? pdf_.pages[c.bad_page].text_loadable : pdf_.pages[c.bad_page].loadable) = false;
    }
    // Lives for one case only: its destructor clears LIVE, without which the next start would be
    // refused.
    Extractor e = start();
    // Both public calls share the page walk and must fail alike. The second round also shows that
    // the extractor stays usable after an error.
    for (int round = 0; round < 2; ++round) {
      std::optional<PdfError> error;
      if (round == 0) {
        if (auto r = e.extract_pages("%PDF"); !r) error = r.error();
      } else {
        if (auto r = e.page_chars("%PDF"); !r) error = r.error();
      }
      ASSERT_TRUE(error.has_value()) << c.name;
      EXPECT_EQ(*error, PdfError::document(c.message)) << c.name;
      expect_all_closed();
      ASSERT_GE(pdf_.calls.size(), c.tail.size());
      // Only the end is compared, since in the second round the log still holds the calls of the
      // first.
      EXPECT_EQ(
          std::vector<std::string>(pdf_.calls.end() - static_cast<long>(c.tail.size()), pdf_.calls.end()),
          c.tail)
          << c.name;
      // The failure on page 2 ends the walk, so page 3 must not be touched.
      EXPECT_THAT(pdf_.calls, Not(Contains("load page 3"))) << c.name;
      // A failed open yields a null handle, and unique_ptr does not run its deleter on null.
      if (!c.openable) {
        EXPECT_THAT(pdf_.calls, Not(Contains("close doc")));
      }
    }
  }
}

TEST_F(ExtractorTest, ActualTextIsRemovedBeforeTheTextPageIsLoaded) {
  pdf_.pages.push_back(page_with(pdf_, "a"));
  // page_with gave the page's only text object index 0; one mark is enough to trigger the removal.
  pdf_.objects[0].marks = 1;
  Extractor e = start();
  ASSERT_TRUE(e.extract_pages("%PDF").has_value());
  EXPECT_THAT(pdf_.calls, ElementsAre("init", "open password=", "load page 1", "remove ActualText 0/0",
                                      "load text 1", "close text 1", "close page 1", "close doc"));
}

TEST_F(ExtractorTest, OnlyOneLibraryIsLiveAtATime) {
  // The flag is global to the process, so this also checks that earlier tests gave it back.
  ASSERT_FALSE(LIVE.load());
  {
    Extractor first = start();
    EXPECT_TRUE(LIVE.load());
    // Refused before initialisation, which is why the log below holds a single "init".
    auto second = Extractor::start(testing::fake_bindings());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), PdfError::library("PDFium est déjà initialisé dans ce processus"));
    EXPECT_TRUE(LIVE.load());  // the refusal leaves the flag to its owner

    // The path does not exist, yet the error is about the live library: the flag is tested before
    // any loading.
    auto by_path = Extractor::open("/nulle/part/libpdfium.so");
    ASSERT_FALSE(by_path.has_value());
    EXPECT_EQ(by_path.error().message(), "PDFium est déjà initialisé dans ce processus");
    EXPECT_TRUE(LIVE.load());

    // Locals die in reverse order, so `moved` shuts the library down first and `first`, left
    // without bindings, does nothing.
    Extractor moved = std::move(first);  // the moved-from handle must not tear PDFium down
  }
  // PDFium is torn down while the flag is still set, and only once; the flag is cleared afterwards.
  EXPECT_THAT(pdf_.calls, ElementsAre("init", "destroy live=1"));
  EXPECT_FALSE(LIVE.load());
  // A library that was shut down can be started again in the same process.
  Extractor again = start();
  EXPECT_TRUE(LIVE.load());
}

TEST(ExtractorOpen, ALibraryThatCannotBeLoadedGivesTheFlagBack) {
  ASSERT_FALSE(LIVE.load());
  // The three paths fail at different points: in dlopen, at the check for a nul byte and at the
  // check for an empty path. The explicit length 8 keeps the nul and the b after it in the string.
  const std::vector<std::string> paths = {"/nulle/part/libpdfium.so", std::string("/tmp/a\0b", 8), ""};
  for (const std::string& path : paths) {
    auto e = Extractor::open(path);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind, PdfError::Kind::Library);
    EXPECT_TRUE(e.error().message().starts_with(path + " : ")) << e.error().message();
    // The separator takes 3 characters, so anything longer proves that a reason follows. The empty
    // path gives " : chemin vide", 14 characters against 3.
    EXPECT_GT(e.error().message().size(), path.size() + 3);
    EXPECT_FALSE(LIVE.load());
  }
}

TEST(ExtractorOpen, ALibraryWithoutPdfiumFunctionsIsRefused) {
  // libm loads fine but has none of PDFium's functions.
  auto e = Extractor::open("libm.so.6");
  ASSERT_FALSE(e.has_value());
  EXPECT_TRUE(e.error().message().starts_with("libm.so.6 : ")) << e.error().message();
  // Binding stops at the first name it cannot find, so the message names one function only.
  EXPECT_THAT(e.error().message(), ::testing::HasSubstr("fonction FPDF_InitLibrary introuvable"));
  EXPECT_FALSE(LIVE.load());
}

TEST(JoinPages, KeepsOnlyTheNonEmptyTexts) {
  struct Case {
    std::vector<std::string> pages;
    std::string joined;
  };
  // Only the empty string is dropped; a space or a line feed counts as text. In the last case the
  // leading "" adds no separator, then "a", the two separating line feeds and the page "\n" make
  // three line feeds in a row.
  const std::vector<Case> cases = {
      {{}, ""}, {{"", ""}, ""}, {{"a", "", "b"}, "a\n\nb"}, {{" "}, " "}, {{"", "a", "\n", ""}, "a\n\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_pages(c.pages), c.joined);
}

}  // namespace
}  // namespace merovan_pdf

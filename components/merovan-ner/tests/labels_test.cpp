/*
 * Checks load_labels, which reads `id2label` from the config.json of a model directory and returns
 * the labels placed by their numeric class index. Tables of small documents go through labels_of,
 * which writes each one to a fresh directory and loads it. The failures fall into two kinds: a
 * file that cannot be read as UTF-8 text is an Io error, while a malformed document or a set of
 * indexes other than 0 to n-1 is a Model error.
 */
#include "merovan_ner/labels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ner_test_support.hpp"

namespace merovan_ner {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;

// The directory is removed on return, after the load; the result owns its strings and does not
// need the file. Inside this namespace plain `testing` means merovan_ner::testing, so GoogleTest's
// own names are reached with a leading `::`.
std::expected<std::vector<std::string>, NerError> labels_of(std::string_view config) {
  TempDir dir;
  dir.write("config.json", config);
  return load_labels(dir.path());
}

struct LabelsCase {
  const char* name;
  const char* config;
  std::vector<std::string> labels;
};

TEST(LoadLabels, ReadsLabelsByClassIndex) {
  // Keys are compared as numbers: in text order "10" would come between "1" and "2" and shift the
  // labels after it. A repeated key is not an error, so "0" given as "X" and then as "a" yields
  // "a". An empty object loads as an empty list.
  const LabelsCase cases[] = {
      {"keys out of order", R"({"id2label": {"2": "c", "0": "a", "1": "b"}})", {"a", "b", "c"}},
      {"keys past 9 sort as numbers",
       R"({"id2label": {"10": "k", "9": "j", "8": "i", "7": "h", "6": "g", "5": "f", "4": "e", "3": "d",
                        "2": "c", "1": "b", "0": "a"}})",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
      {"plus sign", R"({"id2label": {"0": "a", "+1": "b"}})", {"a", "b"}},
      {"repeated key keeps the last value", R"({"id2label": {"0": "X", "1": "b", "0": "a"}})", {"a", "b"}},
      {"other members skipped",
       R"({"model_type": "bert", "n": 3.5, "list": [1, {"x": null}], "label2id": {"O": 0},
           "id2label": {"0": "O"}, "after": {"deep": [[]]}})",
       {"O"}},
      {"white space around the object", " \n\t{\"id2label\": {\"0\": \"O\"}}\n\n", {"O"}},
      {"empty id2label", R"({"id2label": {}})", {}},
      {"labels kept byte for byte",
       R"({"id2label": {"0": "O", "1": "B-Lieu élargi"}})",
       {"O", "B-Lieu élargi"}},
  };
  for (const auto& c : cases) {
    auto labels = labels_of(c.config);
    ASSERT_TRUE(labels.has_value()) << c.name << ": " << labels.error().message();
    EXPECT_EQ(*labels, c.labels) << c.name;
  }
}

// The test of refused keys compares `message` with the complete text; the one on malformed
// documents looks for it as a part of the message.
struct ErrorCase {
  const char* name;
  const char* config;
  const char* message;  // the whole display text
};

TEST(LoadLabels, RefusesKeysAndIndexesThatAreNotZeroToNMinusOne) {
  // Two messages are told apart. A key that does not parse as an unsigned 64-bit number is quoted
  // back unchanged, spaces included. Keys that parse but do not cover 0 to n-1 give "non contigu":
  // "0" and "00" are distinct keys with the same index, so two entries leave index 1 empty.
  // 18446744073709551615 still fits and fails as a gap, while the next number up fails as a key.
  const ErrorCase cases[] = {
      {"gap", R"({"id2label": {"0": "a", "2": "c"}})", "modèle : id2label non contigu"},
      {"two spellings of zero", R"({"id2label": {"0": "a", "00": "b"}})", "modèle : id2label non contigu"},
      {"no zero", R"({"id2label": {"1": "a", "2": "b"}})", "modèle : id2label non contigu"},
      {"largest u64 alone", R"({"id2label": {"18446744073709551615": "a"}})",
       "modèle : id2label non contigu"},
      {"minus sign", R"({"id2label": {"0": "a", "-1": "b"}})", "modèle : id2label: -1"},
      {"fraction", R"({"id2label": {"0": "a", "1.0": "b"}})", "modèle : id2label: 1.0"},
      {"leading space", R"({"id2label": {"0": "a", " 1": "b"}})", "modèle : id2label:  1"},
      {"trailing space", R"({"id2label": {"0": "a", "1 ": "b"}})", "modèle : id2label: 1 "},
      {"letter", R"({"id2label": {"0": "a", "x": "b"}})", "modèle : id2label: x"},
      {"empty key", R"({"id2label": {"0": "a", "": "b"}})", "modèle : id2label: "},
      {"lone plus", R"({"id2label": {"0": "a", "+": "b"}})", "modèle : id2label: +"},
      {"two plus signs", R"({"id2label": {"0": "a", "++1": "b"}})", "modèle : id2label: ++1"},
      {"overflow", R"({"id2label": {"0": "a", "18446744073709551616": "b"}})",
       "modèle : id2label: 18446744073709551616"},
      {"non-ASCII digit", R"({"id2label": {"0": "a", "١": "b"}})", "modèle : id2label: ١"},
      {"first refused key in byte order", R"({"id2label": {"b": "x", "a": "y"}})", "modèle : id2label: a"},
  };
  for (const auto& c : cases) {
    auto labels = labels_of(c.config);
    ASSERT_FALSE(labels.has_value()) << c.name;
    EXPECT_EQ(labels.error().kind, NerError::Kind::Model) << c.name;
    EXPECT_EQ(labels.error().message(), c.message) << c.name;
  }
}

TEST(LoadLabels, MalformedDocumentsGiveTheReadersMessageWithItsPosition) {
  // Several fragments stop at the kind of fault or at the position, so those rows do not fix the
  // reader's full wording.
  const ErrorCase cases[] = {
      {"missing id2label", R"({"labels": {"0": "O"}})", "missing field `id2label`"},
      {"repeated id2label", R"({"id2label": {"0": "O"}, "id2label": {"0": "O"}})",
       "duplicate field `id2label`"},
      {"id2label not an object", R"({"id2label": ["O"]})", "invalid type"},
      {"value not a string", R"({"id2label": {"0": 1}})", "invalid type: integer `1`, expected a string"},
      {"null value", R"({"id2label": {"0": null}})", "invalid type"},
      {"an array of field values", R"([{"0": "O"}])", "expected struct ModelConfig"},
      {"a string", R"("id2label")", "expected struct ModelConfig"},
      {"trailing content", R"({"id2label": {"0": "O"}} {})", "trailing characters"},
      {"not JSON", R"({"id2label": {"0": "O",}})", " at line 1 column "},
      {"empty file", "", " at line "},
  };
  for (const auto& c : cases) {
    auto labels = labels_of(c.config);
    ASSERT_FALSE(labels.has_value()) << c.name;
    EXPECT_EQ(labels.error().kind, NerError::Kind::Model) << c.name;
    EXPECT_THAT(labels.error().message(), StartsWith("modèle : ")) << c.name;
    EXPECT_THAT(labels.error().message(), HasSubstr(c.message)) << c.name;
    // Even faults found only at the end of the document, such as a missing field or an empty file,
    // must carry a position.
    EXPECT_THAT(labels.error().message(), HasSubstr(" at line ")) << c.name;
  }
}

TEST(LoadLabels, NamesTheLineAndColumnOfTheFault) {
  // The number 7 stands on the fourth line, after three line feeds. The column is left open.
  auto labels = labels_of("{\n  \"id2label\": {\n    \"0\": \"O\",\n    \"1\": 7\n  }\n}\n");
  ASSERT_FALSE(labels.has_value());
  EXPECT_THAT(labels.error().message(), HasSubstr("at line 4 column"));
}

TEST(LoadLabels, UnreadableFilesAreInputOutputErrors) {
  TempDir dir;
  // Nothing was written to the directory, so config.json does not exist.
  auto missing = load_labels(dir.path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, NerError::Kind::Io);
  EXPECT_EQ(missing.error().io, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().message(),
            "entrée/sortie : " + std::make_error_code(std::errc::no_such_file_or_directory).message());

  // A directory that bears the file's name exists but cannot be read as a file; it must give an Io
  // error too, not an empty document.
  std::filesystem::create_directory(dir.path() / "config.json");
  auto directory = load_labels(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().kind, NerError::Kind::Io);

  // In Latin-1, "été" has the byte E9 before a plain "t", which is not valid UTF-8. The JSON
  // structure is sound, yet the error is Io and not Model. labels_of uses a directory of its own,
  // so the config.json directory made above is not in the way.
  auto latin1 = labels_of("{\"id2label\": {\"0\": \"\xe9t\xe9\"}}");
  ASSERT_FALSE(latin1.has_value());
  EXPECT_EQ(latin1.error().kind, NerError::Kind::Io);
  EXPECT_THAT(latin1.error().message(), StartsWith("entrée/sortie : "));
}

TEST(LoadLabels, ShippedModelHasItsSevenLabels) {
  // The order matters as much as the names, since a label's position is the class index used to
  // read the logits.
  auto labels = load_labels(std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts" / "ner7l_fp32");
  ASSERT_TRUE(labels.has_value()) << labels.error().message();
  EXPECT_EQ(*labels, testing::seven_labels());
}

}  // namespace
}  // namespace merovan_ner

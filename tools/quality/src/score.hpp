// Scoring of the protection-quality bench: how many annotated values the engine protected, how many
// of its replacements were personal data, and which annotated values are still readable in the
// protected text.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quality {

// A span of a document in code points of its text, end exclusive.
struct Span {
  size_t start = 0;
  size_t end = 0;
  std::string label;
};

// One annotated document of the corpus.
struct Document {
  std::string id;
  std::string kind;
  std::string text;
  std::vector<Span> gold;
};

// Reads a corpus file: one JSON document a line, {"id", "kind", "text", "spans": [{"start", "end",
// "label", "text"}]}. A span whose "text" is not the slice of "text" it designates is an error.
std::expected<std::vector<Document>, std::string> read_corpus(const std::filesystem::path& path);

// The engine's result on one document: the protected text and the spans it replaced.
struct Protected {
  std::string text;
  std::vector<Span> replaced;
};

// The family a label belongs to for typed matching: "PER", "ORG", "ETAB", "LOC" (LOC, LOC_CITY,
// LOC_DEPARTEMENT, LOC_…), "ADDR" (ADDR, ADDR_STREET, ADDR_FULL, …), or the label itself.
std::string family(const std::string& label);

// Recall of one annotated label.
struct Recall {
  size_t gold = 0;        // annotated values
  size_t protected_ = 0;  // annotated values whose every character lies inside one replacement
  size_t typed = 0;       // … inside one replacement of the same family
};

// Precision of the replacements of one family.
struct Precision {
  size_t replaced = 0;  // replacements of this family
  size_t correct = 0;   // … that overlap an annotated value
};

struct Leak {
  std::string document;
  std::string label;
  std::string value;
};

struct Score {
  std::map<std::string, Recall> recall;        // by annotated label
  std::map<std::string, Precision> precision;  // by family of the replacement's label
  std::vector<Leak> leaks;
};

// Adds one document's outcome to `score`. A leak is an annotated value still present in the
// protected text, case-insensitively, as a whole word (not inside a longer word).
void add(Score& score, const Document& doc, const Protected& result);

// Whether the label is one of the identifiers that must never leak.
bool is_identifier(const std::string& label);

// The report: recall per gold label, precision per family, then every leak.
std::string report(const Score& score, size_t documents);

}  // namespace quality

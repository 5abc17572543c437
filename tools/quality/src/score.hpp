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
  // Phrases that identify nobody and carry the meaning for the reader: no replacement may touch them
  // (their label is empty).
  std::vector<Span> keep;
};

// Reads a corpus file: one JSON document a line, {"id", "kind", "text", "spans": [{"start", "end",
// "label", "text"}], "keep": [{"start", "end", "text"}]} ("keep" may be absent). A span whose "text"
// is not the slice of "text" it designates is an error, and so is a keep phrase that overlaps an
// annotated value.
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
  size_t cleared = 0;     // protected values of which no occurrence is left readable in the text
};

// Keep phrases: how many there were and how many no replacement touched.
struct Keep {
  size_t phrases = 0;
  size_t survived = 0;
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

// A keep phrase that a replacement touched.
struct Broken {
  std::string document;
  std::string label;  // the replacement's label
  std::string phrase;
  std::string replaced;  // the replaced text
};

struct Score {
  std::map<std::string, Recall> recall;        // by annotated label
  std::map<std::string, Precision> precision;  // by family of the replacement's label
  Keep keep;
  std::map<std::string, size_t> broken_by;  // keep phrases touched, by family of the replacement
  std::vector<Leak> leaks;
  std::vector<Leak> uncovered;  // values no single replacement covers, though none is readable whole
  std::vector<Broken> broken;
  std::vector<Leak> false_findings;  // replacements that touch no annotated value (label, text)
};

// The bench's targets: value recall overall and per label, precision overall and share of keep
// phrases that survive, in per cent.
inline constexpr double kRecallTarget = 99.0;
inline constexpr double kLabelRecallTarget = 97.0;
inline constexpr double kPrecisionTarget = 90.0;
inline constexpr double kKeepTarget = 97.0;

// Adds one document's outcome to `score`. A leak is an annotated value still present in the
// protected text, case-insensitively, as a whole word (not inside a longer word).
void add(Score& score, const Document& doc, const Protected& result);

// Whether the label is one of the identifiers that must never leak.
bool is_identifier(const std::string& label);

// The report: per gold label the value recall (values protected with no occurrence left), per family
// the precision of its replacements and the share of keep phrases that none of its replacements
// touched, the overall figures against their targets, then every leak, broken keep phrase and false
// finding.
std::string report(const Score& score, size_t documents);

// Whether the overall figures and every label's recall reach their targets.
bool on_target(const Score& score);

}  // namespace quality

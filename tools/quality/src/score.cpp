/*
 * Loads annotated documents, compares their annotations with what the engine replaced, and turns
 * the accumulated counts into a verdict and a French report. The caller folds documents into one
 * Score through add, and report and on_target then read it without changing it. Spans count code
 * points while strings are indexed by byte, so both reading and scoring convert through
 * char_offsets. Annotated values are judged by full containment and by what stays readable,
 * replacements and keep phrases by mere overlap.
 */
#include "score.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "merovan_unicode/unicode.hpp"

namespace quality {
namespace {

// Byte offset of every code point of `text`, then its byte length.
std::vector<size_t> char_offsets(const std::string& text) {
  // For "éa" the result is {0, 2, 3}: code point i fills the bytes from out[i] up to out[i + 1].
  // The closing entry lets an exclusive end equal the number of code points, and makes the result
  // non-empty even for an empty text.
  std::vector<size_t> out;
  for (size_t pos = 0; pos < text.size();) {
    out.push_back(pos);
    merovan_unicode::decode_at(text, pos);
  }
  out.push_back(text.size());
  return out;
}

bool word_char_before(const std::string& text, size_t pos) {
  if (pos == 0) return false;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so that an "é" just
  // before pos is decoded whole and not from its second byte.
  size_t p = pos - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  char32_t c = merovan_unicode::decode_at(text, p);
  return c == U'_' || merovan_unicode::is_alnum(c);
}

bool word_char_at(const std::string& text, size_t pos) {
  if (pos >= text.size()) return false;
  char32_t c = merovan_unicode::decode_at(text, pos);
  return c == U'_' || merovan_unicode::is_alnum(c);
}

// Whether `needle` (already lower-cased) occurs in `haystack` (lower-cased) as a whole word.
bool contains_word(const std::string& haystack, const std::string& needle) {
  if (needle.empty()) return false;
  // A hit inside a longer word does not end the search. With "ana" in "banana ana", the hits at 1
  // and 3 follow a letter and are passed over, and the one at 7 has a space before it and the end
  // of the text after it, so it counts.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    if (!word_char_before(haystack, at) && !word_char_at(haystack, at + needle.size())) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<Document>, std::string> read_corpus(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected(fmt::format("lecture du corpus : {} introuvable", path.string()));
  std::vector<Document> out;
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so the number in an error message matches the line
    // in the file.
    ++number;
    if (line.empty()) continue;
    auto where = [&](std::string_view what) {
      return fmt::format("{}:{} : {}", path.string(), number, what);
    };
    // With exceptions turned off, a syntax error yields a discarded value. Missing or mistyped
    // fields do throw later, inside read_span too, and the catch below turns them into the same
    // kind of located error.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::unexpected(where("ligne JSON invalide"));
    try {
      Document d{j.at("id").get<std::string>(),
                 j.at("kind").get<std::string>(),
                 j.at("text").get<std::string>(),
                 {}};
      std::vector<size_t> offsets = char_offsets(d.text);
      auto read_span = [&](const nlohmann::json& s, std::string label) -> std::expected<Span, std::string> {
        Span span{s.at("start").get<size_t>(), s.at("end").get<size_t>(), std::move(label)};
        if (span.start >= span.end || span.end + 1 > offsets.size()) return std::unexpected(where("span hors du texte"));
        std::string slice = d.text.substr(offsets[span.start], offsets[span.end] - offsets[span.start]);
        // Catches offsets counted in bytes or shifted by an edit of the text, which would
        // otherwise distort the scores silently.
        if (slice != s.at("text").get<std::string>()) {
          return std::unexpected(where(
              fmt::format("le span « {} » ne désigne pas « {} »", slice, s.at("text").get<std::string>())));
        }
        return span;
      };
      for (const auto& s : j.at("spans")) {
        auto span = read_span(s, s.at("label").get<std::string>());
        if (!span) return std::unexpected(span.error());
        d.gold.push_back(std::move(*span));
      }
      if (j.contains("keep")) {
        for (const auto& s : j.at("keep")) {
          auto span = read_span(s, "");
          if (!span) return std::unexpected(span.error());
          for (const Span& g : d.gold) {
            // Ends are exclusive, so [0, 5) and [5, 9) are neighbours and do not overlap. The
            // check relies on the annotated spans having been read first.
            if (span->start < g.end && g.start < span->end) {
              return std::unexpected(where(fmt::format("la phrase à garder « {} » recouvre une valeur annotée",
                                                       s.at("text").get<std::string>())));
            }
          }
          d.keep.push_back(std::move(*span));
        }
      }
      out.push_back(std::move(d));
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(where(fmt::format("champ manquant ou mal typé ({})", e.what())));
    }
  }
  return out;
}

std::string family(const std::string& label) {
  // A prefix counts only when it is the whole label or is followed by an underscore: "LOC_CITY"
  // gives "LOC", while "ORGANE" stays "ORGANE".
  for (const char* f : {"PER", "ORG", "ETAB", "LOC", "ADDR"}) {
    std::string_view v(label);
    if (v == f || (v.starts_with(f) && v.size() > std::char_traits<char>::length(f) &&
                   v[std::char_traits<char>::length(f)] == '_')) {
      return f;
    }
  }
  return label;
}

bool is_identifier(const std::string& label) {
  return label == "NIR" || label == "PHONE" || label == "EMAIL" || label == "ID_DOSSIER" ||
         label == "CAF_NUM";
}

void add(Score& score, const Document& doc, const Protected& result) {
  std::vector<size_t> offsets = char_offsets(doc.text);
  auto slice = [&](const Span& s) {
    // Replaced spans come from the engine and are not checked against the text here, so an index
    // past the end is brought back to the text's length and a reversed span gives an empty string.
    size_t b = offsets[std::min(s.start, offsets.size() - 1)];
    size_t e = offsets[std::min(s.end, offsets.size() - 1)];
    return doc.text.substr(b, e > b ? e - b : 0);
  };
  std::string protected_lower = merovan_unicode::lower(result.text);
  for (const Span& g : doc.gold) {
    Recall& r = score.recall[g.label];
    ++r.gold;
    bool any = false;
    bool typed = false;
    for (const Span& p : result.replaced) {
      // One replacement must contain the whole value. For a value at [10, 20), replacements at
      // [10, 15) and [15, 20) leave `any` false even though together they cover it.
      if (p.start <= g.start && g.end <= p.end) {
        any = true;
        typed = typed || family(p.label) == family(g.label);
      }
    }
    r.protected_ += any;
    r.typed += typed;
    std::string value = slice(g);
    // The whole protected text is searched, not just the value's own place. A name replaced once
    // but repeated untouched elsewhere is therefore a leak, and does not count as cleared although
    // it counts as protected.
    bool leaked = contains_word(protected_lower, merovan_unicode::lower(value));
    if (leaked) score.leaks.push_back({doc.id, g.label, value});
    if (!any && !leaked) score.uncovered.push_back({doc.id, g.label, value});
    r.cleared += any && !leaked;
  }
  for (const Span& p : result.replaced) {
    Precision& pr = score.precision[family(p.label)];
    ++pr.replaced;
    // Looser than the recall test: sharing a single code point with an annotated value is enough.
    bool correct = std::any_of(doc.gold.begin(), doc.gold.end(),
                               [&](const Span& g) { return p.start < g.end && g.start < p.end; });
    pr.correct += correct;
    if (!correct) score.false_findings.push_back({doc.id, p.label, slice(p)});
  }
  for (const Span& k : doc.keep) {
    ++score.keep.phrases;
    std::set<std::string> by;
    for (const Span& p : result.replaced) {
      // The set charges a phrase once per family. Two PER replacements and one LOC on the same
      // phrase give two broken entries and add one to each family's count, so no family's count
      // can exceed the number of phrases.
      if (p.start < k.end && k.start < p.end && by.insert(family(p.label)).second) {
        score.broken.push_back({doc.id, p.label, slice(k), slice(p)});
      }
    }
    for (const auto& f : by) ++score.broken_by[f];
    score.keep.survived += by.empty();
  }
}

namespace {

// An empty denominator gives 100, so a category with nothing to measure cannot miss its target.
// The report prints "-" for it instead.
double percent(size_t a, size_t b) { return b == 0 ? 100.0 : 100.0 * static_cast<double>(a) / static_cast<double>(b); }

struct Totals {
  size_t gold = 0, cleared = 0, replaced = 0, correct = 0;
};

// Sums the counts so that each value weighs the same, whatever its label. Labels at 1 of 1 and 90
// of 99 give 91 of 100, or 91 %, where averaging their rates would give about 95.5 %.
Totals totals(const Score& score) {
  Totals t;
  for (const auto& [label, r] : score.recall) {
    t.gold += r.gold;
    t.cleared += r.cleared;
  }
  for (const auto& [fam, p] : score.precision) {
    t.replaced += p.replaced;
    t.correct += p.correct;
  }
  return t;
}

}  // namespace

bool on_target(const Score& score) {
  Totals t = totals(score);
  // Tested label by label, because a rare label that fails could vanish in the overall figure.
  for (const auto& [label, r] : score.recall) {
    if (percent(r.cleared, r.gold) < kLabelRecallTarget) return false;
  }
  return percent(t.cleared, t.gold) >= kRecallTarget && percent(t.correct, t.replaced) >= kPrecisionTarget &&
         percent(score.keep.survived, score.keep.phrases) >= kKeepTarget;
}

std::string report(const Score& score, size_t documents) {
  auto pct = [](size_t a, size_t b) {
    return b == 0 ? std::string("-") : fmt::format("{:.1f} %", percent(a, b));
  };
  // Callers pass a comparison made on the unrounded rate. With 32 of 33 values cleared, the table
  // shows "97.0 %" yet marks the 97 % target as missed, since the rate is 96.97.
  auto mark = [](bool ok) { return ok ? "atteinte" : "manquée"; };
  std::string out = fmt::format("{} documents\n\n{:<16} {:>7} {:>9} {:>9} {:>10}\n", documents, "étiquette",
                                "valeurs", "rappel", "typé", fmt::format("cible {:.0f} %", kLabelRecallTarget));
  for (const auto& [label, r] : score.recall) {
    out += fmt::format("{:<16} {:>7} {:>9} {:>9} {:>10}\n", label, r.gold, pct(r.cleared, r.gold),
                       pct(r.typed, r.gold), mark(percent(r.cleared, r.gold) >= kLabelRecallTarget));
  }
  out += fmt::format("\n{:<16} {:>10} {:>10} {:>14}\n", "famille", "remplacés", "précision", "phrases gardées");
  std::set<std::string> families;
  for (const auto& [fam, p] : score.precision) families.insert(fam);
  for (const auto& [fam, n] : score.broken_by) families.insert(fam);
  for (const auto& fam : families) {
    // The score is const, so operator[], which inserts missing keys, is unavailable; an absent
    // family reads as zero counts.
    auto p = score.precision.contains(fam) ? score.precision.at(fam) : Precision{};
    size_t broken = score.broken_by.contains(fam) ? score.broken_by.at(fam) : 0;
    out += fmt::format("{:<16} {:>10} {:>10} {:>14}\n", fam, p.replaced, pct(p.correct, p.replaced),
                       pct(score.keep.phrases - broken, score.keep.phrases));
  }
  Totals t = totals(score);
  out += fmt::format("\nrappel des valeurs : {} (cible {:.0f} %, {})\n", pct(t.cleared, t.gold), kRecallTarget,
                     mark(percent(t.cleared, t.gold) >= kRecallTarget));
  out += fmt::format("précision : {} (cible {:.0f} %, {})\n", pct(t.correct, t.replaced), kPrecisionTarget,
                     mark(percent(t.correct, t.replaced) >= kPrecisionTarget));
  out += fmt::format("phrases gardées : {} sur {}, {} (cible {:.0f} %, {})\n", score.keep.survived,
                     score.keep.phrases, pct(score.keep.survived, score.keep.phrases), kKeepTarget,
                     mark(percent(score.keep.survived, score.keep.phrases) >= kKeepTarget));
  size_t identifiers = std::count_if(score.leaks.begin(), score.leaks.end(),
                                     [](const Leak& l) { return is_identifier(l.label); });
  out += fmt::format("\nfuites : {} (dont {} identifiants)\n", score.leaks.size(), identifiers);
  for (const Leak& l : score.leaks) {
    out += fmt::format("  {}{} {} « {} »\n", is_identifier(l.label) ? "[identifiant] " : "", l.document,
                       l.label, l.value);
  }
  out += fmt::format("\nvaleurs non couvertes : {}\n", score.uncovered.size());
  for (const Leak& l : score.uncovered) out += fmt::format("  {} {} « {} »\n", l.document, l.label, l.value);
  out += fmt::format("\nphrases abîmées : {}\n", score.broken.size());
  for (const Broken& b : score.broken) {
    out += fmt::format("  {} {} « {} » dans « {} »\n", b.document, b.label, b.replaced, b.phrase);
  }
  out += fmt::format("\nremplacements sans valeur : {}\n", score.false_findings.size());
  for (const Leak& f : score.false_findings) out += fmt::format("  {} {} « {} »\n", f.document, f.label, f.value);
  return out;
}

}  // namespace quality

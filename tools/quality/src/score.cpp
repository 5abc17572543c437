#include "score.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "merovan_unicode/unicode.hpp"

namespace quality {
namespace {

// Byte offset of every code point of `text`, then its byte length.
std::vector<size_t> char_offsets(const std::string& text) {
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
    ++number;
    if (line.empty()) continue;
    auto where = [&](std::string_view what) {
      return fmt::format("{}:{} : {}", path.string(), number, what);
    };
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::unexpected(where("ligne JSON invalide"));
    try {
      Document d{j.at("id").get<std::string>(),
                 j.at("kind").get<std::string>(),
                 j.at("text").get<std::string>(),
                 {}};
      std::vector<size_t> offsets = char_offsets(d.text);
      for (const auto& s : j.at("spans")) {
        Span span{s.at("start").get<size_t>(), s.at("end").get<size_t>(), s.at("label").get<std::string>()};
        if (span.start >= span.end || span.end + 1 > offsets.size())
          return std::unexpected(where("span hors du texte"));
        std::string slice = d.text.substr(offsets[span.start], offsets[span.end] - offsets[span.start]);
        if (slice != s.at("text").get<std::string>()) {
          return std::unexpected(where(
              fmt::format("le span « {} » ne désigne pas « {} »", slice, s.at("text").get<std::string>())));
        }
        d.gold.push_back(std::move(span));
      }
      out.push_back(std::move(d));
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(where(fmt::format("champ manquant ou mal typé ({})", e.what())));
    }
  }
  return out;
}

std::string family(const std::string& label) {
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
  std::string protected_lower = merovan_unicode::lower(result.text);
  for (const Span& g : doc.gold) {
    Recall& r = score.recall[g.label];
    ++r.gold;
    bool any = false;
    bool typed = false;
    for (const Span& p : result.replaced) {
      if (p.start <= g.start && g.end <= p.end) {
        any = true;
        typed = typed || family(p.label) == family(g.label);
      }
    }
    r.protected_ += any;
    r.typed += typed;
    std::string value = doc.text.substr(offsets[g.start], offsets[g.end] - offsets[g.start]);
    if (contains_word(protected_lower, merovan_unicode::lower(value))) {
      score.leaks.push_back({doc.id, g.label, value});
    }
  }
  for (const Span& p : result.replaced) {
    Precision& pr = score.precision[family(p.label)];
    ++pr.replaced;
    pr.correct += std::any_of(doc.gold.begin(), doc.gold.end(),
                              [&](const Span& g) { return p.start < g.end && g.start < p.end; });
  }
}

std::string report(const Score& score, size_t documents) {
  auto pct = [](size_t a, size_t b) {
    return b == 0 ? std::string("-") : fmt::format("{:.1f} %", 100.0 * a / b);
  };
  std::string out = fmt::format("{} documents\n\n{:<16} {:>6} {:>9} {:>9} {:>10}\n", documents, "étiquette",
                                "valeurs", "rappel", "typé", "cible 95 %");
  for (const auto& [label, r] : score.recall) {
    bool ok = r.gold == 0 || 100 * r.protected_ >= 95 * r.gold;
    out += fmt::format("{:<16} {:>6} {:>9} {:>9} {:>10}\n", label, r.gold, pct(r.protected_, r.gold),
                       pct(r.typed, r.gold), ok ? "atteinte" : "manquée");
  }
  out += fmt::format("\n{:<16} {:>12} {:>10}\n", "famille", "remplacés", "précision");
  for (const auto& [fam, p] : score.precision) {
    out += fmt::format("{:<16} {:>12} {:>10}\n", fam, p.replaced, pct(p.correct, p.replaced));
  }
  size_t identifiers = std::count_if(score.leaks.begin(), score.leaks.end(),
                                     [](const Leak& l) { return is_identifier(l.label); });
  out += fmt::format("\nfuites : {} (dont {} identifiants)\n", score.leaks.size(), identifiers);
  for (const Leak& l : score.leaks) {
    out += fmt::format("  {}{} {} « {} »\n", is_identifier(l.label) ? "[identifiant] " : "", l.document,
                       l.label, l.value);
  }
  return out;
}

}  // namespace quality

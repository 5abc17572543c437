// Character classes and transforms as the tokenizer.json format defines them. They follow the
// format's own definitions (Unicode general categories and the White_Space property as its
// reference implementation reads them), not the engine's text primitives, because a token
// boundary that moves by one character changes the ids the model sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_ner::tok {

// One character of a transformed text and how it relates to the text it replaces:
//   change == 0   it replaces the next character;
//   change == 1   it is inserted;
//   change == -n  it replaces the next character and removes the n characters after it.
struct Change {
  char32_t c;
  int change;
};

// Decodes the character at byte `pos` of well-formed UTF-8 and advances `pos` past it.
char32_t next_char(std::string_view s, std::size_t& pos);
// Byte length of the UTF-8 form of c.
std::size_t utf8_length(char32_t c);
void append_utf8(std::string& out, char32_t c);
// Byte position of the first ill-formed sequence, or npos when `s` is well-formed UTF-8.
std::size_t first_invalid_utf8(std::string_view s);

bool is_whitespace(char32_t c);       // White_Space property
bool is_bert_whitespace(char32_t c);  // White_Space, tab, newline, carriage return
bool is_other(char32_t c);            // general category C* (Cc, Cf, Cs, Co, Cn)
bool is_mark_nonspacing(char32_t c);  // Mn
bool is_combining_mark(char32_t c);   // Mn, Mc, Me
bool is_punctuation(char32_t c);      // P* or ASCII punctuation
bool is_numeric(char32_t c);          // Nd, Nl, No
bool is_word_char(char32_t c);        // what `\w` matches: L*, M*, Nd, Nl, Pc, U+200C, U+200D
bool is_cjk_ideograph(char32_t c);    // the CJK blocks BertNormalizer isolates

// Full lower-case mapping of one character (no context), appended to `out` as changes.
void lowercase_changes(char32_t c, std::vector<Change>& out);

enum class NormalForm : uint8_t { NFC, NFD, NFKC, NFKD };
// The characters of `s` in the given normal form, with the change of each relative to `s`.
std::vector<Change> normalize_changes(std::string_view s, NormalForm form);

}  // namespace merovan_ner::tok

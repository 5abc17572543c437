// The last stage of a run: settles every finding, writes the protected text and counts leaks.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/entity.hpp"
#include "merovan_core/store.hpp"

namespace merovan_core::pseudonymize {

// One accepted replacement: bytes [start, end) of the text, equal to `clear`, become `placeholder`.
struct Replacement {
  size_t start = 0;
  size_t end = 0;
  std::string placeholder;
  std::string clear;
  friend auto operator<=>(const Replacement&, const Replacement&) = default;
};

// Outcome counts. replaced + covered + preserved + rejected is the number of entities; `residual`
// is the number of distinct values still present, as whole words, in the protected text: replaced
// values found again elsewhere, and what the run left in clear (the text of a preserved or rejected
// finding, the unreplaced rest of one that straddles a replacement). Not zero means the user must
// review the text.
struct PseudoCounts {
  size_t replaced = 0;
  size_t covered = 0;
  size_t preserved = 0;
  size_t rejected = 0;
  size_t residual = 0;
  friend bool operator==(const PseudoCounts&, const PseudoCounts&) = default;
};

struct Traced {
  std::string text;  // the protected text, after the post-processing rules
  PseudoCounts counts;
  std::vector<size_t> trace;  // every entity index once, in the order the entities were settled
};

// Settles every entity (byte offsets into `text`) as "replaced", "covered", "preserved" or
// "rejected", writing "pseudo_status", "pseudo" and "pseudo_reason" into its attributes; offsets,
// texts and labels are left as they are. Enclosing entities are settled before the entities they
// contain; within one pass the store is asked from the last entity of the text to the first, so
// new values are numbered from the end backwards. No placeholder already written in `text` is
// issued for a new value. A person that straddles a replacement has each part of it outside the
// replacements replaced as a value of its own, and is "covered" when nothing of it is left in clear.
//
// Every problem with an entity becomes a status. The call fails only when the store cannot issue a
// placeholder (a label's numbers are exhausted) or the post-processing rules cannot be built; the
// error text is then the cause, and no protected text is produced.
std::expected<Traced, std::string> pseudonymize_text_traced(std::string_view text,
                                                            std::vector<Entity>& entities,
                                                            store::Store& store);

// Records one decision: appends `index` to `trace`, writes the three status attributes in their
// order (absent `pseudo` or `reason` as null) and counts the status.
void mark(std::vector<size_t>& trace, size_t index, Entity& entity, std::string_view status,
          std::optional<std::string_view> pseudo, std::optional<std::string_view> reason,
          PseudoCounts& counts);

// The seven rewriting rules of the protected text, applied in order: quotes around placeholders
// removed, a space between a placeholder and a touching digit, letter or number, and a space after
// a comma or semicolon followed by anything but whitespace — except between the digits of a decimal
// number ("12,5" stays as it is). The rules are compiled once per process, on first use.
std::expected<std::string, std::string> apply_post(std::string_view text);

}  // namespace merovan_core::pseudonymize

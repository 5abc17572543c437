// What an error message may show of a document: never its content, at most a short name made of
// the characters of XML names, part names and ZIP entry names.
#pragma once

#include <string>
#include <string_view>

namespace merovan_docx {

// `name` itself when it is at most 64 bytes of ASCII letters, digits and "_ - . : / [ ]", else
// nothing: text that could hold a person's name, a date or a number stays out of messages.
inline std::string shown_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return {};
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == ':' || c == '/' || c == '[' || c == ']';
    if (!ok) return {};
  }
  return std::string(name);
}

// `message`, then " " + `name` when `name` may be shown (see `shown_name`).
inline std::string with_name(std::string_view message, std::string_view name, std::string_view sep = " ") {
  std::string shown = shown_name(name);
  std::string out(message);
  if (!shown.empty()) {
    out += sep;
    out += shown;
  }
  return out;
}

}  // namespace merovan_docx

/*
 * Loads a pack from disk and reports failure as a value of one of three kinds: reading, JSON or
 * version. `Pack::load` runs the stages in order, each relying on the one before: raw bytes, UTF-8
 * check, parsing, then version. The `read_json` overloads describe how JSON keys map to members,
 * and `PackError::message` turns whichever failure occurred into text.
 */
#include "merovan_core/pack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace merovan_core::pack {

namespace {

std::string system_text(int err) { return std::system_category().message(err); }

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text(errno));
  std::string content;
  struct stat st {};
  // The size is only a hint to avoid regrowth. If `fstat` fails or reports 0, as for some virtual
  // files, the loop still reads to the end.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A directory can be opened read-only, so that mistake shows up here, as a read error, and not
    // at `open`.
    if (n < 0) {
      // A signal interrupted the call before any byte was read; trying again loses nothing.
      if (errno == EINTR) continue;
      // Saved before `close`, which may overwrite `errno`.
      const int err = errno;
      ::close(fd);
      return std::unexpected(system_text(err));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

merovan_json::Result<RuleVariant> read_json(merovan_json::Reader& in, merovan_json::Tag<RuleVariant>) {
  return merovan_json::read_record<RuleVariant>(in, "RuleVariant",
                                                merovan_json::field("python", &RuleVariant::python),
                                                merovan_json::field("ignorecase", &RuleVariant::ignorecase),
                                                merovan_json::field("exact", &RuleVariant::exact));
}

merovan_json::Result<StoreResources> read_json(merovan_json::Reader& in, merovan_json::Tag<StoreResources>) {
  return merovan_json::read_record<StoreResources>(
      in, "StoreResources", merovan_json::field("stopwords", &StoreResources::stopwords),
      merovan_json::field("narrative_verbs", &StoreResources::narrative_verbs));
}

merovan_json::Result<Pack> read_json(merovan_json::Reader& in, merovan_json::Tag<Pack>) {
  return merovan_json::read_record<Pack>(
      in, "Pack", merovan_json::field("format_version", &Pack::format_version),
      merovan_json::field("store", &Pack::store), merovan_json::field("gazetteer", &Pack::gazetteer),
      merovan_json::field("rules", &Pack::rules), merovan_json::field("resolver", &Pack::resolver),
      merovan_json::field("address", &Pack::address));
}

std::expected<Pack, PackError> Pack::load(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected(PackError(PackError::Io{std::move(text.error())}));
  // Invalid encoding is reported as a reading failure, before the parser sees the text, so a JSON
  // error always concerns well-formed UTF-8.
  if (!merovan_json::is_valid_utf8(*text))
    return std::unexpected(PackError(PackError::Io{"stream did not contain valid UTF-8"}));

  auto pack = merovan_json::read_document<Pack>(*text);
  if (!pack) return std::unexpected(PackError(PackError::Json{std::move(pack.error())}));
  // Only a file that reads as a pack is judged on its version.
  if (pack->format_version != kFormatVersion) {
    // The match must be exact; older and newer versions are both refused. A pack of another
    // version whose layout no longer parses has already left with a JSON error, so this one is not
    // guaranteed for every version mismatch.
    return std::unexpected(PackError(PackError::UnsupportedVersion{pack->format_version}));
  }
  // `pack` carries the parser's error type, not `PackError`, so the value is moved out and wrapped
  // in a new result.
  return std::move(*pack);
}

std::string PackError::message() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return fmt::format("lecture du pack : {}", e.text); }
    std::string operator()(const Json& e) const {
      return fmt::format("pack invalide : {}", e.error.message());
    }
    std::string operator()(const UnsupportedVersion& e) const {
      return fmt::format("version de pack {} non prise en charge (attendu {})", e.found, kFormatVersion);
    }
  };
  // `visit` needs an overload for each alternative, so a new kind of error without its text here
  // does not compile.
  return std::visit(Visitor{}, v_);
}

}  // namespace merovan_core::pack

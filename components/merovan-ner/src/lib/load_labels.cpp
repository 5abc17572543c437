/*
 * Turns the id2label map of a model's "config.json" into a list of labels in which position equals
 * id. The file is read whole, checked as UTF-8 and parsed; then the string keys become numbers,
 * and the pairs are sorted and checked to run 0, 1, 2 without gaps. The first step that fails ends
 * the load: with an io error for reading or encoding, with a model error for the JSON or the ids.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "merovan_json/json_reader.hpp"
#include "merovan_ner/labels.hpp"

namespace merovan_ner {
namespace {

namespace json = merovan_json;

// The part of "config.json" the engine reads. A std::map keeps the keys in byte order and the last
// value of a repeated key.
struct ModelConfig {
  std::map<std::string, std::string> id2label;
};

json::Result<ModelConfig> read_json(json::Reader& in, json::Tag<ModelConfig>) {
  return json::read_record<ModelConfig>(in, "ModelConfig", json::field("id2label", &ModelConfig::id2label));
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before it gave data, so trying again loses nothing.
      if (errno == EINTR) continue;
      // close may overwrite errno, so the read's error is saved first.
      const int err = errno;
      ::close(fd);
      return std::unexpected(std::error_code(err, std::system_category()));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// An unsigned decimal integer of at most 64 bits: ASCII digits, optionally after one '+'.
std::optional<uint64_t> parse_index(std::string_view key) {
  // std::from_chars takes no '+', so one is removed here; "++1" still fails the digit test below.
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  // A value of 2^64 or more sets ec and gives nothing.
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

json::Result<ModelConfig> parse_config(std::string_view text) {
  json::Reader in(text);
  auto kind = in.peek();
  if (!kind) return std::unexpected(kind.error());
  // The record reader would also take an array of field values; the file must be an object.
  if (*kind != json::Kind::kObject) return std::unexpected(in.invalid_type("struct ModelConfig"));
  auto config = json::read<ModelConfig>(in);
  if (!config) return config;
  if (auto end = in.finish(); !end) return std::unexpected(end.error());
  return config;
}

}  // namespace

std::expected<std::vector<std::string>, NerError> load_labels(const std::filesystem::path& model_dir) {
  auto text = read_whole_file(model_dir / "config.json");
  if (!text) return std::unexpected(NerError::io_error(text.error()));
  if (!json::is_valid_utf8(*text)) {
    return std::unexpected(NerError::io_error(std::make_error_code(std::errc::illegal_byte_sequence)));
  }

  auto config = parse_config(*text);
  if (!config) return std::unexpected(NerError::model(config.error().message()));

  std::vector<std::pair<uint64_t, std::string>> pairs;
  pairs.reserve(config->id2label.size());
  for (auto& [key, label] : config->id2label) {
    const auto index = parse_index(key);
    if (!index) return std::unexpected(NerError::model("id2label: " + key));
    pairs.emplace_back(*index, std::move(label));
  }
  // The map's order is by bytes ("0", "1", "10", "2"), so the pairs need a numeric sort.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<std::string> labels;
  labels.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    // A gap, a first index other than 0 and a repeated index all fail here: "1" and "01" are
    // different keys that both give 1, so the second one lands on a position it does not match. An
    // empty map skips the loop and gives an empty list.
    if (pairs[i].first != i) return std::unexpected(NerError::model("id2label non contigu"));
    labels.push_back(std::move(pairs[i].second));
  }
  return labels;
}

}  // namespace merovan_ner

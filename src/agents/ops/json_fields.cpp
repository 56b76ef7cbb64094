#include "agents/ops/json_fields.hpp"

#include <charconv>

namespace vmr::ops {
namespace {

constexpr size_t kPatternBuffer = 64;

// `"key":` followed by `tail`, or none when it would not fit the pattern buffer.
std::optional<std::string> key_pattern(std::string_view key, std::string_view tail) {
  if (key.size() + 3 + tail.size() > kPatternBuffer) return std::nullopt;
  std::string pattern;
  pattern.reserve(key.size() + 3 + tail.size());
  pattern += '"';
  pattern += key;
  pattern += "\":";
  pattern += tail;
  return pattern;
}

// The offset just past the first `"key":`, or none.
std::optional<size_t> after_key(std::string_view text, std::string_view key) {
  auto pattern = key_pattern(key, {});
  if (!pattern) return std::nullopt;
  const size_t at = text.find(*pattern);
  if (at == std::string_view::npos) return std::nullopt;
  return at + pattern->size();
}

// Tracks whether a scan is inside a string literal; a backslash there skips the next byte.
struct StringTracker {
  bool in_string = false;
  bool escaped = false;
  // True when `c` is outside any string literal (and not its opening or closing quote).
  bool outside(char c) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      return false;
    }
    if (c == '"') {
      in_string = true;
      return false;
    }
    return true;
  }
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

std::optional<JsonStringValue> find_json_string_value(std::string_view text, std::string_view key,
                                                      size_t from) {
  auto pattern = key_pattern(key, "\"");
  if (!pattern || from > text.size()) return std::nullopt;
  const size_t at = text.find(*pattern, from);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + pattern->size();
  const size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return JsonStringValue{text.substr(start, end - start), end};
}

std::string json_string_or_default(std::string_view text, std::string_view key,
                                   std::string_view fallback) {
  auto found = find_json_string_value(text, key);
  return std::string(found ? found->value : fallback);
}

std::optional<JsonSpan> json_find_container(std::string_view text, std::string_view key) {
  auto pos = after_key(text, key);
  if (!pos) return std::nullopt;
  size_t i = text.find_first_not_of(" \t\r\n", *pos);
  if (i == std::string_view::npos) return std::nullopt;
  const char open = text[i];
  if (open != '[' && open != '{') return std::nullopt;
  const char close = open == '[' ? ']' : '}';
  StringTracker strings;
  size_t depth = 0;
  for (size_t j = i; j < text.size(); ++j) {
    const char c = text[j];
    if (!strings.outside(c)) continue;
    if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return JsonSpan{i, j + 1};
    }
  }
  return std::nullopt;
}

std::vector<JsonSpan> json_split_objects(std::string_view text) {
  std::vector<JsonSpan> objects;
  StringTracker strings;
  size_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!strings.outside(c)) continue;
    if (c == '{') {
      if (depth++ == 0) start = i;
    } else if (c == '}' && depth > 0) {
      if (--depth == 0) objects.push_back({start, i + 1});
    }
  }
  return objects;
}

std::optional<double> json_find_number(std::string_view text, std::string_view key) {
  auto pos = after_key(text, key);
  if (!pos) return std::nullopt;
  size_t i = *pos;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  size_t end = i;
  while (end < text.size() && is_number_char(text[end])) ++end;
  std::string_view run = text.substr(i, end - i);
  // A leading plus is accepted, as a decimal float reader does; from_chars takes only a minus.
  if (run.starts_with('+')) run.remove_prefix(1);
  if (run.empty() || run.starts_with('+') ||
      (run.starts_with('-') && run.size() > 1 && run[1] == '+'))
    return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (ec != std::errc{} || ptr != run.data() + run.size()) return std::nullopt;
  return value;
}

double json_number_or_zero(std::string_view text, std::string_view key) {
  return json_find_number(text, key).value_or(0.0);
}

}  // namespace vmr::ops

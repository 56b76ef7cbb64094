// Tolerant readers of the service's agent fleet reply and the cluster's registry: each finds a
// key's first occurrence inside a span of text and reads the value after it. They are not a JSON
// parser and their quirks are part of the reply format as read here: no blanks are allowed around
// the colon before a string, escapes in strings are neither decoded nor honoured, and absent or
// malformed values give none (the callers' defaults), never an error. The search pattern is built
// in a 64-byte buffer, so a key longer than about 60 bytes is never found.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::ops {

// Offsets of a value inside the searched text; `end` is exclusive.
struct JsonSpan {
  size_t start = 0;
  size_t end = 0;
  std::string_view of(std::string_view text) const { return text.substr(start, end - start); }
};

struct JsonStringValue {
  std::string_view value;  // raw, escapes as written
  size_t end = 0;          // offset of the closing quote
};

// From `from` on: `"key":"` and the value up to the next double quote.
std::optional<JsonStringValue> find_json_string_value(std::string_view text, std::string_view key,
                                                      size_t from = 0);

// The raw value of `key` (from offset 0), else `fallback`.
std::string json_string_or_default(std::string_view text, std::string_view key,
                                   std::string_view fallback);

// The array or object after the first `"key":` (blanks, tabs and line ends skipped), from its
// opening bracket to the matching closing one of the same kind, outside string literals. None for
// any other value, an absent key or an unmatched bracket.
std::optional<JsonSpan> json_find_container(std::string_view text, std::string_view key);

// Every top-level brace pair of `text` (the inside of an array), in order; depth is counted on
// braces only, outside string literals. An unclosed last object is left out.
std::vector<JsonSpan> json_split_objects(std::string_view text);

// The number after the first `"key":` (blanks, tabs and line feeds skipped): the longest run of
// digits, signs, points, "e" and "E", parsed whole as a decimal. None for an empty run or one that
// does not parse (null, a boolean, a string).
std::optional<double> json_find_number(std::string_view text, std::string_view key);

// json_find_number or 0.
double json_number_or_zero(std::string_view text, std::string_view key);

}  // namespace vmr::ops

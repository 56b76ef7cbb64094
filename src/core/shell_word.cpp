#include "core/shell_word.hpp"

#include <fmt/format.h>

#include "core/key_shapes.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

// Whether the shell takes byte `c` at index `at` of a word literally.
bool shell_literal(char c, size_t at) {
  if (is_ascii_letter(c) || is_ascii_digit(c)) return true;
  if (c == '=') return at > 0;  // a leading '=' expands in zsh
  return std::string_view("_-./:,+@%").find(c) != std::string_view::npos;
}

// `word` as printf's "%b" reads it back, in single quotes: printable ASCII as it is but '\' and
// "'", every other byte "\0" and three octal digits. The line stays printable ASCII, and the word
// may start with '-', which printf would take as an option in its format.
std::string printf_word(std::string_view word) {
  std::string out = "\"$(printf '%b' '";
  for (char c : word) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '\\' && c != '\'') {
      out += c;
    } else {
      out += fmt::format("\\0{:03o}", b);
    }
  }
  out += "')\"";
  return out;
}

// Why `word` has no pasted_word form; empty when it has one.
std::string_view unpasted_reason(std::string_view word) {
  if (holds_key(word)) return "as it holds a key";
  if (shown_word(word) != escape_control_bytes(word)) return "as part of it is not shown";
  if (word.ends_with('\n')) return "as it ends with a line break, which the shell would drop";
  return {};
}

}  // namespace

std::string shell_quoted(std::string_view word) {
  bool plain = !word.empty();
  for (size_t i = 0; i < word.size() && plain; ++i) plain = shell_literal(word[i], i);
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::optional<std::string> pasted_word(std::string_view word) {
  if (!unpasted_reason(word).empty()) return std::nullopt;
  if (is_printable_text(word)) return shell_quoted(word);
  return printf_word(word);
}

std::string pasted_word_or(std::string_view word, std::string_view placeholder,
                           std::string& notes) {
  if (auto pasted = pasted_word(word)) return std::move(*pasted);
  notes += fmt::format("  ({} is '{}': not written here to paste, {})\n", placeholder,
                       shown_word(word), unpasted_reason(word));
  return std::string(placeholder);
}

}  // namespace vmr

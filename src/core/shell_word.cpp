#include "core/shell_word.hpp"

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

std::string pasted_word(std::string_view word) {
  std::string shown = shown_word(word);
  return shown == word ? shell_quoted(word) : shown;
}

}  // namespace vmr

/*
 * Compares the whole text with a short list of accepted spellings, so near misses fail.
 */
#include "core/bool_text.hpp"

#include <array>

namespace vmr {

bool parse_bool_text(std::string_view text) {
  static constexpr std::array<std::string_view, 3> kTrue = {"true", "1", "yes"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  return false;
}

}  // namespace vmr

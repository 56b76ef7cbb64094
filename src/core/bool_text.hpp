// Yes/no values of settings files: the few spellings that mean "on".
#pragma once

#include <string_view>

namespace vmr {

// True exactly for "true", "1" and "yes" (case-sensitive, no trimming); false for anything else,
// the empty text included.
bool parse_bool_text(std::string_view text);

}  // namespace vmr

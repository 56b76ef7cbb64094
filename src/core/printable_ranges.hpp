// The code points the escaper shows as they are (sanitize.hpp): those of the Unicode general
// categories letter, mark, number, punctuation and symbol, and the plain space U+0020. Every
// other code point (controls, format characters, separators other than U+0020, private use,
// surrogates, unassigned) is escaped. The table is generated once from the Unicode character
// database (scripts/gen-printable-ranges.py); a code point assigned by a later version of Unicode
// is escaped as unassigned until it is regenerated.
#pragma once

#include <span>

namespace vmr {

// A run of code points, both ends included.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The shown code points as sorted, disjoint, non-adjacent ranges.
std::span<const CodePointRange> printable_ranges();

}  // namespace vmr

// The escapers that turn user text into the JSON string fragments of relay events, and the writer
// of a tag set. Each gives the inside of a JSON string (no quotes) that is valid JSON and valid
// UTF-8: bytes from 0x20 up are copied (0x7F and well-formed UTF-8 included), and a byte that is
// not part of well-formed UTF-8 becomes U+FFFD. They differ in what they do with control bytes and
// in their limits:
//
//   escaper           \t       \n \r    \b \f      other controls   limit
//   escape_content    \t       \n \r    dropped    dropped          1,023 bytes, cut silently
//   escape_tag_value  dropped  \n \r    dropped    dropped          127 bytes, cut silently
//   json_escape_full  \t       \n \r    \b \f      \u00XX           the writer's
//   sanitize_line     space    spaces   \u00XX     \u00XX           the writer's
//
// json_escape_full writes what a relay recomputing an id writes (JSON.stringify's escapes), so it
// also rebuilds the preimage of an event read back from a relay; agent posts escape their content
// with it into 8,192 bytes. Every escaper writes `"` and `\` as \" and \\. They are core's JSON
// escapers (core/json_util.hpp) in these styles; the terminal application posts with them too.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"

namespace vmr {

// The limits of escape_content and escape_tag_value: the next character is taken only while at
// most this many bytes have been written, and never past two bytes more (so the results fit the
// 1,024- and 128-byte buffers of a board post with room for a terminator). The rest of the text is
// dropped; a cut never splits a character or an escape.
inline constexpr size_t kContentEscapeMark = 1021;
inline constexpr size_t kTagValueEscapeMark = 125;

// The content of board posts and board creation.
std::string escape_content(std::string_view text);
// The tag values of board posts and board creation.
std::string escape_tag_value(std::string_view text);
// Tag values and content of locally signed events, content of agent posts; the id preimage of
// events read back. A writer that runs out of room fails with its error and takes nothing.
Result<void> json_escape_full(Writer& w, std::string_view text);
// Tag values of agent posts.
Result<void> sanitize_line(Writer& w, std::string_view text);

// The values of a relay request's filters (`"#t":["..."]`): control bytes as \u00XX, so the
// relay is asked for the very tag it holds, and broken bytes as U+FFFD. The chan command and the
// terminal application ask with it.
inline constexpr JsonEscape kFilterValueEscape{.controls = JsonControls::Escaped,
                                               .checked_utf8 = true};
std::string escape_filter_value(std::string_view text);

// A tag set as a JSON array of arrays of strings, each string escaped with json_escape_full:
// `[["t","velmor"],["e","ab","","reply"]]`; no tags give `[]`, a tag without strings `[]`.
Result<void> write_tags(Writer& w, std::span<const std::vector<std::string>> tags);

}  // namespace vmr

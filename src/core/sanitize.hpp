// Text that comes from outside the program (on-chain names, program logs, RPC error messages,
// remote replies, clients' request lines, peers' names and notices) and words the user typed may
// carry terminal control sequences, or characters that draw nothing or reorder what follows. They
// pass through this one escaper where they enter the output, so a hostile name cannot move the
// cursor, clear the screen, retitle the terminal, hide a character or reverse an address. It shows
// one allow-list (is_printable_code_point) and escapes everything else. The program's own colour
// sequences never pass through it; the terminal application's cells keep their own rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vmr {

// The byte that stands in for a replaced character.
inline constexpr char kControlReplacement = '?';

// Whether code point `cp` is shown as it is: a letter, a mark, a number, a punctuation character,
// a symbol (Unicode general categories L, M, N, P and S; core/printable_ranges.hpp) or the plain
// space U+0020. Everything else is escaped: the controls (C0, DEL, C1), the format characters (the
// bidirectional marks and overrides such as U+061C and U+202E, U+200B, U+FEFF), the line and
// paragraph separators, every other space, private-use, surrogate and unassigned code points.
bool is_printable_code_point(char32_t cp);

// Returns `text` with every character that is_printable_code_point does not show, newline and tab
// excepted, replaced by one kControlReplacement, and every byte that is not part of well-formed
// UTF-8 by one each (a stray continuation byte such as 0x9B, a cut or broken sequence, an overlong
// form, a surrogate, a code point past U+10FFFF): terminals that read 8-bit controls would obey
// some of them. For multi-line text from outside.
std::string sanitize_outside_text(std::string_view text);

// `text` for a field of one line (a name, a subject, a mint, a row's cell, an error's line):
// every character sanitize_outside_text replaces, newline and tab too, replaced by one
// kControlReplacement, so nothing in it can begin a line of its own. Text that keeps its lines
// (a post's body, a log) goes through sanitize_outside_text, each line behind a prefix no heading
// begins with.
std::string sanitize_outside_line(std::string_view text);

// `text` as one line that shows what it holds: every byte sanitize_outside_text would replace, and
// newline and tab too, written as "\x" and two lower-case hexadecimal digits ("\x1b" for escape,
// "\xe2\x80\xae" for U+202E); everything else as it is. For a word or a value the user must see
// to correct it, but which must never reach the terminal raw.
std::string escape_control_bytes(std::string_view text);

// The length of the well-formed multi-byte UTF-8 sequence that starts `text` (2 to 4), or 0 when
// its first byte does not start one: an ASCII byte, a continuation byte, a lead byte whose
// sequence is cut short or broken, an overlong form (C0, C1, E0 80-9F, F0 80-8F), a surrogate
// (ED A0-BF) or a code point past U+10FFFF (F4 90-BF, F5-FF). `text` must not be empty.
size_t utf8_sequence_length(std::string_view text);

// The UTF-8 byte-order mark (U+FEFF), which some editors put at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when `text` is well-formed UTF-8 holding only characters is_printable_code_point shows,
// tab, newline and carriage return.
bool is_plain_text(std::string_view text);

// True when escape_control_bytes leaves `text` as it is: well-formed UTF-8 holding only
// characters is_printable_code_point shows (no tab or line break).
bool is_printable_text(std::string_view text);

}  // namespace vmr

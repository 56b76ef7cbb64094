// Text that comes from outside the program (on-chain names, program logs, RPC error messages,
// remote replies, clients' request lines) may carry terminal control sequences. It passes through
// this one routine where it enters the output, so a hostile name cannot move the cursor, clear
// the screen or retitle the terminal. The program's own colour sequences never pass through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vmr {

// The byte that stands in for a replaced control character.
inline constexpr char kControlReplacement = '?';

// Returns `text` with every control character other than newline and tab replaced by one
// kControlReplacement: the C0 bytes 0x00-0x1F (carriage return and escape included), DEL 0x7F,
// the UTF-8 encodings of the C1 controls U+0080-U+009F (two bytes, 0xC2 0x80-0x9F) and of the
// bidirectional controls (U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), which make a terminal
// draw the text after them in another order. Every byte that is not part of well-formed UTF-8 is
// replaced too, one kControlReplacement per byte (a stray continuation byte such as 0x9B, a cut or
// broken sequence, an overlong form, a surrogate, a code point past U+10FFFF): terminals that read
// 8-bit controls would obey some of them. Well-formed UTF-8 is kept as it is.
std::string sanitize_outside_text(std::string_view text);

// `text` as one line that shows what it holds: every byte sanitize_outside_text would replace, and
// newline and tab too, written as "\x" and two lower-case hexadecimal digits ("\x1b" for escape);
// everything else as it is. For a value such as a URL whose control bytes the user must see to
// correct it, but which must never reach the terminal raw.
std::string escape_control_bytes(std::string_view text);

// The length of the well-formed multi-byte UTF-8 sequence that starts `text` (2 to 4), or 0 when
// its first byte does not start one: an ASCII byte, a continuation byte, a lead byte whose
// sequence is cut short or broken, an overlong form (C0, C1, E0 80-9F, F0 80-8F), a surrogate
// (ED A0-BF) or a code point past U+10FFFF (F4 90-BF, F5-FF). `text` must not be empty.
size_t utf8_sequence_length(std::string_view text);

// The UTF-8 byte-order mark (U+FEFF), which some editors put at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when `text` is well-formed UTF-8 (as sanitize_outside_text judges it) holding no control
// character but tab, newline and carriage return: no other C0 byte, no DEL, no C1 or
// bidirectional control.
bool is_plain_text(std::string_view text);

}  // namespace vmr

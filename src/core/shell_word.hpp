// Words the program prints for the user to paste into a shell (an `export` line, a command to run
// next), written so that a POSIX shell reads each back as the one word it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vmr {

// `word` as one shell word: as it is when every byte is a letter, a digit or one of "_-./:,+@%"
// (and '=' past the first byte); otherwise in single quotes, each "'" written as '\'' ("my key"
// gives 'my key', "it's" gives 'it'\''s', "" gives ''). Control bytes are not escaped here.
std::string shell_quoted(std::string_view word);

// A word the user typed, for a line they are to paste, written so that the line shows no key and
// no raw control byte and a POSIX shell (sh, bash, zsh) reads it back as typed: shell_quoted when
// shown_word shows it as typed; when it holds what the terminal must not get raw (a tab, a line
// break, another control or format character, bytes that are not UTF-8) but nothing shown_word
// hides, as printf's output in double quotes, every byte but printable ASCII written as an octal
// escape ("tab\tx.json" gives "$(printf '%b' 'tab\0011x.json')"). None when no such form is: it
// holds a key or an address part that shown_word hides, or it ends with a line feed, which the
// shell's "$(...)" drops.
std::optional<std::string> pasted_word(std::string_view word);

// pasted_word's form of `word`, or `placeholder` ("<path>") when it has none; then a line saying
// why is appended to `notes`: "  (<placeholder> is '<word as shown_word shows it>': not written
// here to paste, as it holds a key)\n" (or "as part of it is not shown", "as it ends with a line
// break, which the shell would drop"). The caller prints the notes after its lines.
std::string pasted_word_or(std::string_view word, std::string_view placeholder, std::string& notes);

}  // namespace vmr

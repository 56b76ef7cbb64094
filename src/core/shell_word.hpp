// Words the program prints for the user to paste into a shell (an `export` line, a command to run
// next), written so that a POSIX shell reads each back as the one word it is.
#pragma once

#include <string>
#include <string_view>

namespace vmr {

// `word` as one shell word: as it is when every byte is a letter, a digit or one of "_-./:,+@%"
// (and '=' past the first byte); otherwise in single quotes, each "'" written as '\'' ("my key"
// gives 'my key', "it's" gives 'it'\''s', "" gives ''). Control bytes are not escaped here.
std::string shell_quoted(std::string_view word);

// A word the user typed, for a line they are to paste: shell_quoted when shown_word would show it
// as typed; otherwise as shown_word shows it (hidden or escaped, so that the line shows no key and
// no raw control byte, and cannot be pasted as it stands).
std::string pasted_word(std::string_view word);

}  // namespace vmr

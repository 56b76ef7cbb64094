// A secret (an API key, a room's shared secret) taken from standard input instead of from the
// command line, where every user of the machine can read it in the process list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vmr {

// The longest secret line read; the rest of a longer line stays unread.
inline constexpr size_t kSecretLineMax = 1024;

// Reads one line from standard input a byte at a time, so that what follows it (a message to
// post) stays unread. On a terminal `prompt` is written to standard error first and what is typed
// is not echoed. The line feed and a carriage return before it are not part of the secret; at most
// kSecretLineMax bytes. Empty when nothing came. The text is never copied elsewhere, so the caller
// wipes the one copy.
std::string read_secret_line(std::string_view prompt);

// Whether standard input, when it is no terminal, holds a byte other than white space after what
// was read of it: read to its end, waiting at most kMoreInputWaitMs for each piece (a writer that
// keeps the pipe open and says nothing more has said all), and wiped. False on a terminal, where
// only the line typed counts.
inline constexpr int kMoreInputWaitMs = 1000;
bool rest_of_input_holds_text();

// "Warning: <what> on the command line can be read by every user of this machine (process
// list); <instead>\n" on standard error.
void warn_secret_on_command_line(std::string_view what, std::string_view instead);

}  // namespace vmr

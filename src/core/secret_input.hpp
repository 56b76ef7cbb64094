// A secret (an API key, a room's shared secret) taken from standard input instead of from the
// command line, where every user of the machine can read it in the process list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vmr {

// The longest secret line read; the rest of a longer line stays unread.
inline constexpr size_t kSecretLineMax = 1024;

// Reads one line from standard input a byte at a time, so that what follows it (a message to
// post) stays unread. On a terminal `prompt` is written to standard error first and what is typed
// is not echoed. The line feed and a carriage return before it are not part of the secret; at most
// kSecretLineMax bytes. Empty when nothing came. The text is never copied elsewhere, so the caller
// wipes the one copy.
std::string read_secret_line(std::string_view prompt);

// The most a secret read whole (read_secret_text) may hold, far above any recovery phrase written
// with any spacing.
inline constexpr size_t kSecretTextMax = 64 * 1024;

// The longest line a terminal in line mode hands over (the line discipline holds 4,096 bytes, its
// line feed included): it drops the rest of a longer line.
inline constexpr size_t kTerminalLineMax = 4095;

// A secret read whole from standard input; its buffer is wiped when it goes.
class SecretText {
 public:
  SecretText() : buffer_(kSecretTextMax + 1) {}
  ~SecretText();
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&&) = default;

  std::string_view view() const { return {buffer_.data() + start_, size_ - start_}; }
  // More than kSecretTextMax bytes came: view() is then empty.
  bool too_long() const { return too_long_; }
  // A line typed at the terminal reached kTerminalLineMax bytes: the terminal dropped the rest of
  // it, so view() holds only its start.
  bool line_cut() const { return line_cut_; }

 private:
  friend SecretText read_secret_text();
  std::vector<char> buffer_;  // never grows, so no copy of the secret is left behind
  size_t start_ = 0;          // past a byte-order mark at the start of piped text
  size_t size_ = 0;
  bool too_long_ = false;
  bool line_cut_ = false;
};

// Reads a secret that may take more than one line (a recovery phrase) whole. From a terminal: what
// is typed up to the line feed, however long the line, and the further lines a paste has already
// put there; nothing is echoed, and whatever else waits on the terminal is then discarded, so that
// no piece of the secret is left for the shell to read; a line the terminal cut is marked
// (line_cut). From a pipe or a file: everything up to the end of input, less a byte-order mark at
// its start (a file saved with one). The caller writes its own prompt.
SecretText read_secret_text();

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

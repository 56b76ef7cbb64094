// A secret read from a pipe (the rest of the input left unread) and from a terminal (prompted,
// never echoed).
#include "core/secret_input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/captured_stderr.hpp"
#include "support/piped_stdin.hpp"

namespace vmr {
namespace {

TEST(SecretInput, OneLineFromAPipe) {
  struct Case {
    std::string name;
    std::string input;
    std::string secret;
    std::string left;  // what a later read still finds
  };
  const std::vector<Case> cases = {
      {"a line and what follows it", "velmor_sk_a\nthe message\n", "velmor_sk_a", "the message\n"},
      {"a carriage return before the line feed", "s3cret\r\nrest", "s3cret", "rest"},
      {"no line feed at the end", "s3cret", "s3cret", ""},
      {"nothing", "", "", ""},
      {"an empty line", "\nrest", "", "rest"},
      {"a line past the limit", std::string(kSecretLineMax + 5, 'k') + "\n",
       std::string(kSecretLineMax, 'k'), "kkkkk\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PipedStdin in(c.input);
    testing::CapturedStderr err;
    EXPECT_EQ(read_secret_line("Key: "), c.secret);
    // No prompt where nobody types.
    EXPECT_EQ(err.text, "");
    std::string left;
    char buf[256];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) left.append(buf, n);
    EXPECT_EQ(left, c.left);
  }
}

// Standard input as the far end of a pseudo-terminal, for as long as the object lives.
class TerminalStdin {
 public:
  TerminalStdin() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(slave, STDIN_FILENO);
    ::close(slave);
  }
  ~TerminalStdin() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    }
    if (master_ >= 0) ::close(master_);
  }
  TerminalStdin(const TerminalStdin&) = delete;
  TerminalStdin& operator=(const TerminalStdin&) = delete;

  bool ready() const { return saved_ >= 0; }
  int master() const { return master_; }
  // A thread that types `text` once the reader has turned the echo off (or after 5 s, when it
  // never does, so that a test fails on the echo rather than hanging).
  std::thread type_once_echo_is_off(std::string text) {
    return std::thread([this, text = std::move(text)] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (echo_on() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    });
  }
  // Types `text` now, the echo turned off first as a reader turns it off: it waits on the terminal
  // for the next read.
  bool type_with_echo_off(std::string_view text) {
    termios t{};
    if (::tcgetattr(STDIN_FILENO, &t) != 0) return false;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    return ::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0 &&
           ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // What the next read of standard input gets once `line` is typed.
  std::string read_after_typing(std::string_view line) {
    if (::write(master_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    char buf[64];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  bool echo_on() const {
    termios t{};
    return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }
  // Everything the terminal shows now.
  std::string shown() const {
    std::string out;
    char buf[256];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int saved_ = -1;
};

TEST(SecretInput, ATerminalIsPromptedAndShowsNothingTyped) {
  TerminalStdin terminal;
  ASSERT_TRUE(terminal.ready());
  ASSERT_TRUE(terminal.echo_on());
  std::thread typist = terminal.type_once_echo_is_off("velmor_sk_typed\n");
  testing::CapturedStderr err;
  const std::string secret = read_secret_line("Key (not shown): ");
  typist.join();
  EXPECT_EQ(secret, "velmor_sk_typed");
  EXPECT_EQ(err.text, "Key (not shown): \n");
  EXPECT_EQ(terminal.shown().find("velmor_sk_typed"), std::string::npos);
  EXPECT_TRUE(terminal.echo_on());  // put back
}

// A secret that may take several lines is read whole from a pipe, up to the end of input.
TEST(SecretInput, ATextIsReadWholeFromAPipe) {
  const std::string long_line = std::string(1999, ' ') + "x";
  struct Case {
    std::string name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"two lines", "alpha beta\r\ngamma delta\n"},
      {"a line of 2,000 bytes", long_line + "\n"},
      {"no line feed at the end", "alpha\tbeta"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PipedStdin in(c.input);
    testing::CapturedStderr err;
    const SecretText text = read_secret_text();
    EXPECT_EQ(text.view(), c.input);
    EXPECT_FALSE(text.too_long());
    EXPECT_EQ(err.text, "");
  }
}

// A byte-order mark at the start of piped text is a file's encoding mark, not the secret's: it is
// skipped; one anywhere else stays for the reader to refuse.
TEST(SecretInput, AByteOrderMarkStartingPipedTextIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string input;
    std::string text;
  };
  const std::vector<Case> cases = {
      {bom + "alpha beta\n", "alpha beta\n"},
      {bom, ""},
      {"alpha " + bom + "beta", "alpha " + bom + "beta"},
      {bom + bom + "alpha", bom + "alpha"},
      {"\xEF\xBB" + std::string("alpha"), "\xEF\xBB" + std::string("alpha")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    testing::PipedStdin in(c.input);
    const SecretText text = read_secret_text();
    EXPECT_EQ(text.view(), c.text);
    EXPECT_FALSE(text.line_cut());
  }
}

// A line longer than the terminal takes is cut by it at kTerminalLineMax bytes, the rest dropped:
// the text says so. A byte-order mark typed there is kept.
TEST(SecretInput, ALineTheTerminalCutIsMarked) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string typed;
    std::string text;
    bool cut;
  };
  const std::vector<Case> cases = {
      {std::string(4'990, ' ') + "alpha\n", std::string(kTerminalLineMax, ' ') + "\n", true},
      {std::string(kTerminalLineMax - 1, ' ') + "\n", std::string(kTerminalLineMax - 1, ' ') + "\n",
       false},
      {bom + "alpha\n", bom + "alpha\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size());
    TerminalStdin terminal;
    ASSERT_TRUE(terminal.ready());
    std::thread typist = terminal.type_once_echo_is_off(c.typed);
    testing::CapturedStderr err;
    const SecretText text = read_secret_text();
    typist.join();
    EXPECT_EQ(text.view(), c.text);
    EXPECT_EQ(text.line_cut(), c.cut);
  }
}

// A cut line behind the first line of a paste is marked too. While the first line waits on the
// terminal, no more than a cut line's bytes fit behind it; the terminal takes the rest once the
// first is read, and finishes taking it before it answers whether more is waiting. So the whole
// paste is typed before the first read, where the terminal holds it at once. When the paste's
// second line has not ended, the first line comes alone, unmarked, and the rest is gone.
TEST(SecretInput, ACutLineBehindTheFirstOfAPasteIsMarked) {
  const std::string cut_line(5'000, 'x');
  struct Case {
    std::string name;
    std::string paste;
    std::string text;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"a cut line behind the first", "alpha\n" + cut_line + "\n",
       "alpha\n" + std::string(kTerminalLineMax, 'x') + "\n", true},
      {"an unended line behind the first", "alpha\n" + cut_line, "alpha\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalStdin terminal;
    ASSERT_TRUE(terminal.ready());
    ASSERT_TRUE(terminal.type_with_echo_off(c.paste));
    testing::CapturedStderr err;
    const SecretText text = read_secret_text();
    EXPECT_EQ(text.view(), c.text);
    EXPECT_EQ(text.line_cut(), c.cut);
    // Nothing of the paste is left for the next read.
    EXPECT_EQ(terminal.read_after_typing("zeta\n"), "zeta\n");
  }
}

// From a terminal: the line typed, however long, and the lines a paste already put behind it;
// nothing is echoed, and the unfinished rest of the paste is discarded rather than left for the
// shell.
TEST(SecretInput, ATerminalGivesTheLinesTypedAndLeavesNothingBehind) {
  // Past the old 512-byte cut; the paste is one write the terminal takes in whole.
  const std::string long_line = std::string(990, ' ') + "alpha beta";
  TerminalStdin terminal;
  ASSERT_TRUE(terminal.ready());
  std::thread typist = terminal.type_once_echo_is_off(long_line + "\ngamma delta\nepsilon");
  testing::CapturedStderr err;
  const SecretText text = read_secret_text();
  typist.join();
  EXPECT_EQ(text.view(), long_line + "\ngamma delta\n");
  EXPECT_EQ(err.text, "\n");
  EXPECT_EQ(terminal.shown().find("alpha"), std::string::npos);
  EXPECT_TRUE(terminal.echo_on());
  // The next line the terminal gives is the next one typed: "epsilon" went.
  EXPECT_EQ(terminal.read_after_typing("zeta\n"), "zeta\n");
}

}  // namespace
}  // namespace vmr

/*
 * Exercises RawConsole, ResizeSignal and query_window_size on real kernel objects: a
 * pseudo-terminal, pipes and raised signals. The fixture opens a new terminal pair for each of its
 * tests and records the settings it starts with; a test changes the terminal through the console,
 * then reads the settings back from the kernel to compare. The test that ends a process by signal
 * does so in a forked child, and the parent judges what it left behind.
 */
#include "tui/term/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <string>

namespace vmr::tui {
namespace {

// A pseudo-terminal: the master side and the terminal side the program would have as its console.
class ConsolePty : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pair from becoming the test process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    // The terminal side can be opened only after the grant and the unlock.
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    tty_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty_, 0);
    ASSERT_EQ(::tcgetattr(tty_, &cooked_), 0);
  }
  void TearDown() override {
    // SetUp may have stopped halfway; a descriptor still at -1 was not opened.
    if (tty_ >= 0) ::close(tty_);
    if (master_ >= 0) ::close(master_);
  }
  termios now() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(tty_, &t), 0);
    return t;
  }
  static bool console_is_raw(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
           (t.c_iflag & (IXON | ICRNL)) == 0 && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
  }
  static bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN];
  }
  static void (*sigpipe_handler())(int) {
    struct sigaction sa = {};
    ::sigaction(SIGPIPE, nullptr, &sa);
    return sa.sa_handler;
  }

  int master_ = -1;
  int tty_ = -1;
  termios cooked_{};
};

TEST_F(ConsolePty, RawModeIsRestoredByRestoreAndByTheDestructor) {
  // Were the terminal raw from the start, the comparisons below would prove nothing.
  ASSERT_TRUE((cooked_.c_lflag & ICANON) && (cooked_.c_iflag & ICRNL));
  const auto pipe_before = sigpipe_handler();
  {
    RawConsole console;
    ASSERT_TRUE(console.enter(tty_, tty_));
    EXPECT_TRUE(console.is_raw());
    EXPECT_TRUE(console_is_raw(now()));
    EXPECT_EQ(sigpipe_handler(), SIG_IGN);
    console.restore();
    EXPECT_TRUE(same_modes(now(), cooked_));
    EXPECT_EQ(sigpipe_handler(), pipe_before);
    console.restore();  // again: harmless
    // Entered again and not restored by hand, so the checks after the block rest on the destructor
    // alone.
    ASSERT_TRUE(console.enter(tty_, tty_));
    EXPECT_TRUE(console_is_raw(now()));
  }
  EXPECT_TRUE(same_modes(now(), cooked_)) << "the destructor restores";
  EXPECT_EQ(sigpipe_handler(), pipe_before);
}

TEST_F(ConsolePty, ANonTerminalIsTolerated) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  RawConsole console;
  EXPECT_TRUE(console.enter(fds[0], fds[1]));
  EXPECT_FALSE(console.is_raw());
  console.restore();
  EXPECT_FALSE(query_window_size(fds[1]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(ConsolePty, SizeComesFromTheTerminal) {
  const winsize ws{42, 133, 1330, 840};
  // Both sides share one window size, so what the master sets the terminal side reports.
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  const auto size = query_window_size(tty_);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->rows, 42);
  EXPECT_EQ(size->cols, 133);
  EXPECT_EQ(size->x_pixel, 1330);
  EXPECT_EQ(size->y_pixel, 840);
}

TEST_F(ConsolePty, AnEndingSignalRestoresTheTerminalAndWritesTheLeaveBytes) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RawConsole console;
    // Status 3 means the set-up failed, 4 that the signal did not end the child.
    if (!console.enter(tty_, out[1], "LEAVE") || !console.is_raw()) ::_exit(3);
    ::raise(SIGTERM);
    ::_exit(4);  // not reached: the signal ends the process
  }
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  char buf[16] = {};
  // With both write ends closed by now, this returns 0 instead of blocking if nothing was written.
  const ssize_t n = ::read(out[0], buf, sizeof buf);
  ::close(out[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "LEAVE");
  EXPECT_TRUE(same_modes(now(), cooked_));
}

TEST(ResizeSignal, SigwinchWakesThePipe) {
  ResizeSignal resize;
  EXPECT_EQ(resize.read_fd(), -1);
  ASSERT_TRUE(resize.install());
  EXPECT_FALSE(drain_resize_pipe(resize.read_fd()));
  ::raise(SIGWINCH);
  ::raise(SIGWINCH);
  // One call takes the bytes of both signals, so the next finds none.
  EXPECT_TRUE(drain_resize_pipe(resize.read_fd()));
  EXPECT_FALSE(drain_resize_pipe(resize.read_fd()));
}

}  // namespace
}  // namespace vmr::tui

// Puts a pipe holding `input` (then end of input) in place of standard input for the life of the
// object (tests only).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vmr::testing {

class PipedStdin {
 public:
  explicit PipedStdin(const std::string& input) {
    saved_ = ::dup(STDIN_FILENO);
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~PipedStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  PipedStdin(const PipedStdin&) = delete;
  PipedStdin& operator=(const PipedStdin&) = delete;

 private:
  int saved_;
};

}  // namespace vmr::testing

// Fixtures of the chat-room tests: a temporary home with the service stand-in as the service,
// the stand-in's challenge form, a fixed nonce, and standard input of the process redirected for
// a command run in process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "core/settings.hpp"
#include "support/captured_stderr.hpp"
#include "support/loopback_http.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

// A fresh per-user folder (so a fresh wallet store) and the stand-in as the service; standard
// error captured.
class ChatTest : public ::testing::Test {
 protected:
  ServiceStandIn& service = ServiceStandIn::instance();
  std::string home = make_temp_dir();
  ScopedEnv home_env{"HOME", home};
  ScopedEnv xdg_env{"XDG_CONFIG_HOME", std::nullopt};
  // The stand-in as the service; every other setting its default.
  Settings settings = Settings().set(Setting::ServiceUrl, service.url());
  CapturedStderr err;

  // The message of later challenges ("{nonce}" stands for the nonce); none: a nonce only.
  void set_challenge_message(const std::optional<std::string>& message) {
    const std::string body =
        message ? R"({"message":")" + *message + R"("})" : std::string(R"({"message":null})");
    ASSERT_EQ(loopback_http(service.port(), "POST", "/admin/vmrchat", body).status, 200);
  }
};

// A random source whose every request (so every envelope's nonce) gives the bytes 0, 1, 2, ...
inline void counting_bytes(std::span<uint8_t> out) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
}

// Standard input of the process reads `text` while this lives.
class ScopedStdin {
 public:
  explicit ScopedStdin(const std::string& text) {
    const std::string path = make_temp_dir() + "/stdin";
    std::ofstream(path, std::ios::binary) << text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~ScopedStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace vmr::testing

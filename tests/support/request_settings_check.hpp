// Tests of requests made with the settings a caller hands in: each case's request runs once
// against the scripted curl, which must have read the connect time-out (unless the call bounds
// its connection itself) and the CA file of those settings, not the process's own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "core/settings.hpp"
#include "support/fake_curl_script.hpp"
#include "support/scoped_env.hpp"

namespace vmr::testing {

// `settings` with a connect time-out, a whole-transfer bound and a CA file that no default has.
inline Settings with_request_bounds(Settings settings) {
  return settings.set(Setting::RpcConnectTimeoutMs, "4321")
      .set(Setting::RpcTimeoutMs, "9876")
      .set(Setting::CaFile, "/etc/vmr-test/authorities.pem");
}

struct RequestCase {
  const char* name;
  std::string body;               // curl's reply, with the status 200
  bool own_connect;               // the call bounds its connection itself
  std::function<void()> request;  // one request, made with settings of with_request_bounds
  bool own_total = false;         // the call bounds its whole transfer itself
};

inline void expect_requests_follow_the_settings(std::span<const RequestCase> cases) {
  FakeCurlScript curl;
  const ScopedEnv path("PATH", curl.path());
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    curl.fresh();
    curl.script({"printf '%s\\n200' '" + c.body + "'"});
    c.request();
    ASSERT_EQ(curl.file("count"), "1\n");
    const std::string config = curl.file("stdin1");
    EXPECT_EQ(config.find("connect-timeout = 4.321\n") != std::string::npos, !c.own_connect)
        << config;
    EXPECT_NE(config.find("cacert = \"/etc/vmr-test/authorities.pem\"\n"), std::string::npos)
        << config;
    if (c.own_total) {
      EXPECT_EQ(config.find("max-time = 9.876\n"), std::string::npos) << config;
    }
  }
}

}  // namespace vmr::testing

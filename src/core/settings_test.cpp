// The settings table: time-out values read from the environment, and the redacted form in which
// addresses are shown.
#include "core/settings.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/output.hpp"

namespace vmr {
namespace {

TEST(RedactUrl, HidesCredentialsAndQueryValues) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://api.mainnet-beta.solana.com", "https://api.mainnet-beta.solana.com"},
      {"http://127.0.0.1:8899", "http://127.0.0.1:8899"},
      {"https://host.example/rpc/v2", "https://host.example/rpc/v2"},
      {"https://user:pass@host.example/rpc", "https://***@host.example/rpc"},
      {"https://token@host.example:8443", "https://***@host.example:8443"},
      {"https://u:p@ss@host.example/", "https://***@host.example/"},
      {"https://host.example/path@x", "https://host.example/path@x"},
      {"https://rpc.example/?api-key=abc123", "https://rpc.example/?api-key=***"},
      {"https://rpc.example/v1?api-key=abc&x=1&empty=&flag",
       "https://rpc.example/v1?api-key=***&x=***&empty=***&***"},
      {"https://rpc.example/v1?&a=1&&b=c=d", "https://rpc.example/v1?&a=***&&b=***"},
      {"https://rpc.example?token=t", "https://rpc.example?token=***"},
      {"https://rpc.example/x?", "https://rpc.example/x?"},
      {"https://a:b@rpc.example/x?k=v#frag", "https://***@rpc.example/x?k=***#***"},
      {"https://rpc.example/x#frag?k=v", "https://rpc.example/x#***"},
      {"https://rpc.example/x#", "https://rpc.example/x#"},
      {"http://[::1]:8899/rpc?api-key=k", "http://[::1]:8899/rpc?api-key=***"},
      {"http://u:p@[2001:db8::7]:8899/", "http://***@[2001:db8::7]:8899/"},
      {"user:pass@host.example:8899/rpc?k=v", "***@host.example:8899/rpc?k=***"},
      {"host.example:8899/rpc?api-key=k", "host.example:8899/rpc?api-key=***"},
      {"localhost", "localhost"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redact_url(c.url), c.shown);
  }
}

class TimeoutSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      if (const char* old = getenv(v)) saved_.emplace_back(v, old);
      unsetenv(v);
    }
    set_stderr_capture(&err_);
  }
  void TearDown() override {
    set_stderr_capture(nullptr);
    for (const char* v : kVars) unsetenv(v);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  static constexpr const char* kVars[] = {"VELMOR_RPC_CONNECT_TIMEOUT_MS", "VELMOR_RPC_TIMEOUT_MS"};
  std::vector<std::pair<std::string, std::string>> saved_;
  std::string err_;
};

TEST_F(TimeoutSetting, DefaultsAndGoodValues) {
  EXPECT_EQ(setting_ms(Setting::RpcConnectTimeoutMs), 10000u);
  EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
  setenv("VELMOR_RPC_TIMEOUT_MS", "250", 1);
  setenv("VELMOR_RPC_CONNECT_TIMEOUT_MS", "4294967295", 1);
  EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 250u);
  EXPECT_EQ(setting_ms(Setting::RpcConnectTimeoutMs), 4294967295u);
  setenv("VELMOR_RPC_TIMEOUT_MS", "", 1);
  EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
  EXPECT_EQ(err_, "");
}

// A bad value keeps the program working on the default, and says so once per value.
TEST_F(TimeoutSetting, BadValuesFallBackWithOneWarning) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"0", "0"},
      {"-5", "-5"},
      {"1.5", "1.5"},
      {"30s", "30s"},
      {" 100", " 100"},
      {"4294967296", "4294967296"},
      {"1\x1b[2J", "1?[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    err_.clear();
    setenv("VELMOR_RPC_TIMEOUT_MS", c.text, 1);
    EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
    EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
    EXPECT_EQ(err_, std::string("Warning: VELMOR_RPC_TIMEOUT_MS='") + c.shown +
                        "' is not a positive whole number of milliseconds; using 60000\n");
  }
  err_.clear();
  setenv("VELMOR_RPC_CONNECT_TIMEOUT_MS", "0", 1);
  EXPECT_EQ(setting_ms(Setting::RpcConnectTimeoutMs), 10000u);
  EXPECT_EQ(err_,
            "Warning: VELMOR_RPC_CONNECT_TIMEOUT_MS='0' is not a positive whole number of "
            "milliseconds; using 10000\n");
}

// A time limit in seconds reads and falls back as the millisecond ones do.
TEST(SecondsSetting, ReadOrDefaultWithAWarning) {
  std::string err;
  set_stderr_capture(&err);
  unsetenv("VELMOR_AGENT_COMMAND_TIMEOUT");
  EXPECT_EQ(setting_seconds(Setting::AgentCommandTimeout), 300u);
  setenv("VELMOR_AGENT_COMMAND_TIMEOUT", "5", 1);
  EXPECT_EQ(setting_seconds(Setting::AgentCommandTimeout), 5u);
  EXPECT_EQ(err, "");
  setenv("VELMOR_AGENT_COMMAND_TIMEOUT", "0", 1);
  EXPECT_EQ(setting_seconds(Setting::AgentCommandTimeout), 300u);
  EXPECT_EQ(err,
            "Warning: VELMOR_AGENT_COMMAND_TIMEOUT='0' is not a positive whole number of seconds; "
            "using 300\n");
  // Each reader takes only its own kind.
  EXPECT_EQ(setting_ms(Setting::AgentCommandTimeout), 0u);
  EXPECT_EQ(setting_seconds(Setting::RpcTimeoutMs), 0u);
  unsetenv("VELMOR_AGENT_COMMAND_TIMEOUT");
  set_stderr_capture(nullptr);
}

// The train constant travels on chain: a value is taken whole or refused, never guessed.
TEST(NumberSetting, TakenWholeOrRefused) {
  std::string err;
  set_stderr_capture(&err);
  unsetenv("VELMOR_ML_TRAIN_CONSTANT");
  EXPECT_EQ(setting_u64(Setting::MlTrainConstant), 0u);
  struct Good {
    const char* text;
    uint64_t value;
  };
  const Good good[] = {
      {"7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"0x0123456789abcdef", 0x0123456789ABCDEF},
      {"0XFFFFFFFFFFFFFFFF", UINT64_MAX},
      {"", 0},  // empty is unset: the default
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    setenv("VELMOR_ML_TRAIN_CONSTANT", g.text, 1);
    EXPECT_EQ(setting_u64(Setting::MlTrainConstant), g.value);
  }
  EXPECT_EQ(err, "");
  const struct {
    const char* text;
    const char* shown;
  } bad[] = {
      {"18446744073709551616", "18446744073709551616"},
      {"-1", "-1"},
      {"+1", "+1"},
      {" 1", " 1"},
      {"1_000", "1_000"},
      {"0x", "0x"},
      {"0x1g", "0x1g"},
      {"12abc", "12abc"},
      {"1\x1b[2J", "1?[2J"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    err.clear();
    setenv("VELMOR_ML_TRAIN_CONSTANT", b.text, 1);
    auto value = setting_u64(Setting::MlTrainConstant);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), Error::InvalidArgument);
    EXPECT_EQ(err, std::string("Error: VELMOR_ML_TRAIN_CONSTANT='") + b.shown +
                       "' is not a whole number from 0 to 18446744073709551615\n");
  }
  // A setting of another kind is not read as a number.
  EXPECT_FALSE(setting_u64(Setting::RpcTimeoutMs).has_value());
  unsetenv("VELMOR_ML_TRAIN_CONSTANT");
  set_stderr_capture(nullptr);
}

}  // namespace
}  // namespace vmr

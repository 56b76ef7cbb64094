// The transport against a scripted curl (tests/support/fake_curl): statuses, retries, waits asked
// of the sleeper, and the verbose trace.
#include "core/rpc.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/clock.hpp"
#include "core/global_flags.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

constexpr const char* kUrl = "http://127.0.0.1:9/rpc";

class FakeCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir();
    old_path_ = getenv("PATH");
    std::string path = std::string(VMR_SOURCE_DIR) + "/tests/support/fake_curl:" + old_path_;
    setenv("PATH", path.c_str(), 1);
    setenv("FAKE_CURL_DIR", dir_.c_str(), 1);
    set_sleeper_for_testing([this](uint64_t ms) { waits_.push_back(ms); });
    set_stderr_capture(&err_);
    global_flags().verbose = true;
  }
  // A new script folder and empty records, for the next case of a table.
  void fresh() {
    dir_ = testing::make_temp_dir();
    setenv("FAKE_CURL_DIR", dir_.c_str(), 1);
    waits_.clear();
    err_.clear();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    set_sleeper_for_testing({});
    set_stderr_capture(nullptr);
    global_flags().verbose = false;
  }
  // Shell fragments run by the fake curl on its 1st, 2nd, ... run.
  void script(const std::vector<std::string>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      std::ofstream(dir_ + "/step" + std::to_string(i + 1)) << steps[i] << "\n";
    }
  }
  std::string file(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_, old_path_, err_;
  std::vector<uint64_t> waits_;
};

const std::string kOk = "printf '%s\\n200' '{\"ok\":1}'";

TEST_F(FakeCurl, OutcomesRetriesAndWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    Result<std::string> want;
    std::vector<uint64_t> waits;
    std::string trace_has;
  };
  std::vector<Case> cases = {
      {"200", {kOk}, std::string("{\"ok\":1}"), {}, "[RPC] ← HTTP 200\n"},
      {"404 html at once",
       {"printf '<html>gone</html>\\n404'"},
       std::string("<html>gone</html>"),
       {},
       "[RPC] ← Response: <html>gone</html>\n"},
      {"429 three times",
       {"printf 'slow\\n429'", "printf 'slow\\n429'", "printf 'slow\\n429'"},
       fail(Error::RateLimited),
       {2000, 4000},
       "[RPC] Rate limited - waiting 4000ms before retry...\n"},
      {"503 then 200",
       {"printf 'busy\\n503'", kOk},
       std::string("{\"ok\":1}"),
       {1000},
       "[RPC] ✗ Server error (HTTP 503)\n[RPC] Waiting 1000ms before retry...\n"
       "[RPC] Retry attempt 2/3\n"},
      {"curl fails",
       {"exit 7", "exit 7", "echo down >&2; exit 7"},
       fail(Error::CurlFailed),
       {1000, 2000},
       "[RPC] stderr: down\n\n[RPC] ✗ All 3 attempts failed\n"},
      {"killed by a signal",
       {"kill -9 $$", "kill -9 $$", "kill -9 $$"},
       fail(Error::CurlFailed),
       {1000, 2000},
       "[RPC] ✗ curl terminated by signal 9\n"},
      {"no newline", {"printf 'abc'"}, std::string("abc"), {}, "[RPC] ← HTTP 0\n"},
      {"status text not a number", {"printf 'x\\n2x0'"}, std::string("x"), {}, "[RPC] ← HTTP 0\n"},
      {"output over the cap",
       {"head -c 52428801 /dev/zero", "head -c 52428801 /dev/zero", "head -c 52428801 /dev/zero"},
       fail(Error::StdoutStreamTooLong),
       {1000, 2000},
       "[RPC] ✗ curl spawn failed: error.StdoutStreamTooLong\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script(c.steps);
    auto got = rpc_request(RpcClient{kUrl}, R"({"jsonrpc":"2.0","id":1,"method":"getSlot"})");
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(waits_, c.waits);
    EXPECT_NE(err_.find(c.trace_has), std::string::npos) << err_;
  }
}

TEST_F(FakeCurl, ElevenArgumentsAndNothingOnStdin) {
  script({kOk});
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"getSlot"})";
  ASSERT_TRUE(rpc_request(RpcClient{kUrl}, body));
  std::string want;
  for (std::string a : {"-s", "-w", "\n%{http_code}", "-X", "POST", "-H",
                        "Content-Type: application/json", "-d", body.c_str(), kUrl}) {
    want += a + '\0';
  }
  EXPECT_EQ(file("args1"), want);  // argv[0] "curl" plus these ten
  EXPECT_EQ(file("stdin1"), "");
}

TEST_F(FakeCurl, FullTraceOfARetry) {
  script({"printf 'busy\\n503'", kOk});
  std::string body = "{}";
  ASSERT_TRUE(rpc_request(RpcClient{kUrl}, body));
  std::string head = std::string("[RPC] → ") + kUrl + "\n[RPC] Request: {}\n";
  EXPECT_EQ(err_, head +
                      "[RPC] ← HTTP 503\n[RPC] ← Response: busy\n"
                      "[RPC] ✗ Server error (HTTP 503)\n[RPC] Waiting 1000ms before retry...\n"
                      "[RPC] Retry attempt 2/3\n" +
                      head + "[RPC] ← HTTP 200\n[RPC] ← Response: {\"ok\":1}\n");
}

TEST_F(FakeCurl, TraceCutsLongBodies) {
  struct Case {
    size_t request, response;
    std::string request_line, response_line;
  };
  std::string r199(199, 'q'), r200(200, 'q'), s299(299, 's'), s300(300, 's');
  std::vector<Case> cases = {
      {199, 299, "Request: " + r199 + "\n", "Response: " + s299 + "\n"},
      {200, 300, "Request: " + r200 + "... (200 bytes)\n",
       "Response: " + s300 + "... (300 bytes)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    fresh();
    script({"printf '%s\\n200' '" + std::string(c.response, 's') + "'"});
    auto got = rpc_request(RpcClient{kUrl}, std::string(c.request, 'q'));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), c.response);
    EXPECT_NE(err_.find("[RPC] " + c.request_line), std::string::npos);
    EXPECT_NE(err_.find("[RPC] ← " + c.response_line), std::string::npos);
  }
}

// A listing of thousands of accounts is megabytes: it must come back whole, up to exactly the cap
// (the status line counts), with the spare room a parser reads past the text.
TEST_F(FakeCurl, LargeBodiesUpToTheCap) {
  struct Case {
    size_t body;
    char fill;
  };
  for (const Case c : {Case{3'000'001, 'a'}, Case{kRpcOutputCap - 4, 'b'}}) {
    SCOPED_TRACE(c.body);
    fresh();
    script({"head -c " + std::to_string(c.body) + " /dev/zero | tr '\\0' '" + c.fill +
            "'; printf '\\n200'"});
    auto got = rpc_request(RpcClient{kUrl}, "{}");
    ASSERT_TRUE(got) << error_name(got.error());
    ASSERT_EQ(got->size(), c.body);
    EXPECT_EQ(got->find_first_not_of(c.fill), std::string::npos);
    EXPECT_GE(got->capacity() - got->size(), kChildOutputSpare);
  }
}

TEST_F(FakeCurl, QuietExceptForARateLimitTheNodeNames) {
  global_flags().verbose = false;
  script({"printf 'Too Many Requests\\n429'", "printf 'slow\\n429'", kOk});
  ASSERT_TRUE(rpc_request(RpcClient{kUrl}, "{}"));
  EXPECT_EQ(err_, "[RPC] Rate limited - waiting 2000ms before retry...\n");
  EXPECT_EQ(waits_, (std::vector<uint64_t>{2000, 4000}));
}

TEST(RpcPrinters, ErrorLine) {
  std::string err;
  set_stderr_capture(&err);
  print_rpc_error("Blockhash not found");
  print_rpc_retry_wait(2000);
  set_stderr_capture(nullptr);
  EXPECT_EQ(err, "RPC Error: Blockhash not found\n[RPC] Waiting 2000ms before retry...\n");
}

}  // namespace
}  // namespace vmr

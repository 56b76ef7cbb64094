// The transport against a scripted curl (tests/support/fake_curl): statuses, retries, waits asked
// of the sleeper, the verbose trace and what reaches curl; then the real curl against loopback
// peers that echo or stall.
#include "core/rpc.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "core/curl_request.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/settings.hpp"
#include "core/thread_stop.hpp"
#include "support/eventually.hpp"
#include "support/fake_curl_script.hpp"
#include "support/loopback_peer.hpp"
#include "support/scoped_env.hpp"

namespace vmr {
namespace {

constexpr const char* kUrl = "http://127.0.0.1:9/rpc";

// What both curls' tests share: standard error captured, and clients with the trace switch and
// the settings of the test whose waits are recorded, not waited.
class RpcTransportTest : public ::testing::Test {
 protected:
  RpcClient client(std::string url) {
    RpcClient c{std::move(url), verbose_};
    c.seams.sleeper = [this](uint64_t ms) { waits_.push_back(ms); };
    c.settings = std::make_shared<const Settings>(settings_);
    return c;
  }
  void SetUp() override {
    set_stderr_capture(&err_);
    verbose_ = true;
  }
  void TearDown() override {
    set_stderr_capture(nullptr);
    verbose_ = false;
  }

  // Every setting at its default unless a case sets it.
  Settings settings_;
  std::string err_;
  std::vector<uint64_t> waits_;
  bool verbose_ = true;
};

// The scripted curl, found first on PATH.
class FakeCurl : public RpcTransportTest {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH");
    setenv("PATH", fake_.path().c_str(), 1);
    RpcTransportTest::SetUp();
  }
  // A new script folder and empty records, for the next case of a table.
  void fresh() {
    fake_.fresh();
    waits_.clear();
    err_.clear();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    RpcTransportTest::TearDown();
  }
  void script(const std::vector<std::string>& steps) { fake_.script(steps); }
  std::string file(const std::string& name) { return fake_.file(name); }

  testing::FakeCurlScript fake_;
  std::string old_path_;
};

const std::string kOkReply = "printf '%s\\n200' '{\"ok\":1}'";

TEST_F(FakeCurl, OutcomesRetriesAndWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    Result<std::string> want;
    std::vector<uint64_t> waits;
    std::string trace_has;
  };
  std::vector<Case> cases = {
      {"200", {kOkReply}, std::string("{\"ok\":1}"), {}, "[RPC] ← HTTP 200\n"},
      // No JSON-RPC node answered, and another try would change nothing.
      {"404 html at once",
       {"printf '<html>gone</html>\\n404'", kOkReply},
       fail(Error::HttpError),
       {},
       "[RPC] ← Response: <html>gone</html>\n[RPC] ✗ HTTP error (HTTP 404)\n"},
      {"401 with a JSON-RPC body at once",
       {"printf '%s\\n401' '{\"jsonrpc\":\"2.0\",\"result\":5,\"id\":1}'", kOkReply},
       fail(Error::HttpError),
       {},
       "[RPC] ← HTTP 401\n"},
      {"429 three times",
       {"printf 'slow\\n429'", "printf 'slow\\n429'", "printf 'slow\\n429'"},
       fail(Error::RateLimited),
       {2000, 4000},
       "[RPC] Rate limited - waiting 4000ms before retry...\n"},
      {"503 then 200",
       {"printf 'busy\\n503'", kOkReply},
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
      {"output over the cap, not retried",
       {"head -c 52428801 /dev/zero", kOkReply},
       fail(Error::StdoutStreamTooLong),
       {},
       "RPC Error: the reply is larger than the 52428800-byte (50 MiB) cap\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script(c.steps);
    auto got = rpc_request(client(kUrl), R"({"jsonrpc":"2.0","id":1,"method":"getSlot"})");
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(waits_, c.waits);
    EXPECT_NE(err_.find(c.trace_has), std::string::npos) << err_;
  }
}

// curl's command line holds fixed options only: the URL (credentials and API key included), the
// body and the time-outs reach it through its standard input, quoted as its config syntax wants.
TEST_F(FakeCurl, FixedArgumentsAndTheRequestOnStdin) {
  struct Case {
    const char* name;
    std::string url, body, config;
  };
  const std::vector<Case> cases = {
      {"plain", kUrl, R"({"jsonrpc":"2.0","id":1,"method":"getSlot"})",
       "connect-timeout = 10.000\nmax-time = 60.000\nurl = \"http://127.0.0.1:9/rpc\"\n"
       R"(data-raw = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"getSlot\"}")"
       "\n"},
      // A URL holds no backslash (the endpoint check refuses one); the body does.
      {"secrets, quotes, backslashes, control and non-ASCII bytes",
       "https://user:s3cret@rpc.example/v2?api-key=KEY-123&x=\"q",
       "{\"memo\":\"a\\\"b\\\\c é ✓\"}\n\t\r\v@end",
       "connect-timeout = 10.000\nmax-time = 60.000\n"
       "url = \"https://user:s3cret@rpc.example/v2?api-key=KEY-123&x=\\\"q\"\n"
       "data-raw = \"{\\\"memo\\\":\\\"a\\\\\\\"b\\\\\\\\c é ✓\\\"}\\n\\t\\r\\v@end\"\n"},
  };
  std::string fixed;
  for (std::string a : {"-q", "-sS", "-w", "\n%{http_code}", "-X", "POST", "-H",
                        "Content-Type: application/json", "--globoff", "--config", "-"}) {
    fixed += a + '\0';
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script({kOkReply});
    ASSERT_TRUE(rpc_request(client(c.url), c.body));
    const std::string args = file("args1");
    EXPECT_EQ(args, fixed);  // argv[0] "curl" plus these
    for (std::string_view secret : {"s3cret", "KEY-123", "rpc.example", "127.0.0.1", "memo"}) {
      EXPECT_EQ(args.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(file("stdin1"), c.config);
  }
}

// The client's own settings bound and trust its calls, whatever the process's snapshot holds; a
// client made without them reads that snapshot (the environment, where none was installed).
TEST_F(FakeCurl, TheClientsSettingsReachCurl) {
  testing::ScopedEnv connect("VELMOR_RPC_CONNECT_TIMEOUT_MS", "300");
  testing::ScopedEnv total("VELMOR_RPC_TIMEOUT_MS", "4000");
  testing::ScopedEnv ca("VELMOR_CA_FILE", "/env/ca.pem");
  settings_.set(Setting::RpcConnectTimeoutMs, "250")
      .set(Setting::RpcTimeoutMs, "1500")
      .set(Setting::CaFile, "/own/ca.pem");
  script({kOkReply, kOkReply});
  ASSERT_TRUE(rpc_request(client(kUrl), "{}"));
  EXPECT_TRUE(file("stdin1").starts_with(
      "connect-timeout = 0.250\nmax-time = 1.500\ncacert = \"/own/ca.pem\"\n"))
      << file("stdin1");
  RpcClient bare = client(kUrl);
  bare.settings.reset();
  ASSERT_TRUE(rpc_request(bare, "{}"));
  EXPECT_TRUE(file("stdin2").starts_with(
      "connect-timeout = 0.300\nmax-time = 4.000\ncacert = \"/env/ca.pem\"\n"))
      << file("stdin2");
}

// A NUL byte would end curl's config value early and post a different request.
TEST_F(FakeCurl, NulBytesAreRefusedBeforeAnyRun) {
  using namespace std::string_literals;
  EXPECT_EQ(rpc_request(client(kUrl), "{\"a\":\"x\0y\"}"s), fail(Error::InvalidArgument));
  EXPECT_EQ(rpc_request(client("http://h/\0x"s), "{}"), fail(Error::InvalidArgument));
  EXPECT_EQ(file("count"), "");
}

TEST_F(FakeCurl, TraceShowsTheUrlRedacted) {
  script({kOkReply});
  ASSERT_TRUE(rpc_request(client("http://me:pw@127.0.0.1:9/rpc?api-key=K1&x=2"), "{}"));
  EXPECT_TRUE(err_.starts_with("[RPC] → http://***@127.0.0.1:9/rpc?***\n")) << err_;
  EXPECT_EQ(err_.find("pw"), std::string::npos);
  EXPECT_EQ(err_.find("K1"), std::string::npos);
}

// A curl that hangs past its own time-out is killed and reaped from here: nothing is left running.
TEST_F(FakeCurl, AHungCurlIsKilledAtTheDeadline) {
  settings_.set(Setting::RpcTimeoutMs, "100");
  std::vector<std::string> steps;
  for (int n = 1; n <= kRpcAttempts; ++n) {
    steps.push_back("echo $$ > \"$dir/pid" + std::to_string(n) + "\"; exec sleep 30");
  }
  script(steps);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rpc_request(client(kUrl), "{}"), fail(Error::CurlFailed));
  const auto took = std::chrono::steady_clock::now() - start;
  // Each attempt ends at the time-out plus the one-second margin: not before, and long before the
  // 30 seconds of an attempt that was not killed.
  EXPECT_GE(took, std::chrono::milliseconds(kRpcAttempts * (100 + kCurlDeadlineMarginMs)));
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(waits_, (std::vector<uint64_t>{1000, 2000}));
  EXPECT_NE(err_.find("[RPC] ✗ curl gave no reply within 100ms and was stopped\n"),
            std::string::npos)
      << err_;
  for (int n = 1; n <= kRpcAttempts; ++n) {
    const pid_t pid = std::stoi(file("pid" + std::to_string(n)));
    EXPECT_EQ(::kill(pid, 0), -1) << "curl " << pid << " still there";
    EXPECT_EQ(errno, ESRCH);
  }
}

// On a thread told to stop, a call ends at once with EndOfStream: its curl is killed, and no
// further attempt or wait follows (a closing program joins such a thread without waiting).
TEST_F(FakeCurl, AThreadsStopEndsTheCallWithoutRetryOrWait) {
  enum class Stop { BeforeTheCall, OnceCurlRuns, AtTheFirstWait };
  struct Case {
    const char* name;
    std::string step;  // every attempt's
    Stop stop;
    std::string counts;  // curl runs
    std::vector<uint64_t> waits;
  };
  const Case cases[] = {
      {"a hung curl is killed",
       "echo $$ > \"$dir/pid$n\"; exec sleep 30",
       Stop::OnceCurlRuns,
       "1\n",
       {}},
      {"a wait between attempts ends", "exit 7", Stop::AtTheFirstWait, "1\n", {50}},
      {"stopped before the call: no curl", "exit 7", Stop::BeforeTheCall, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script({c.step, c.step, c.step});
    bool stop = false;
    // When the stop was first seen: the call must end within two seconds of it.
    std::optional<std::chrono::steady_clock::time_point> stopped_at;
    const ThreadStopScope scope([&] {
      const bool now = stop || c.stop == Stop::BeforeTheCall ||
                       (c.stop == Stop::OnceCurlRuns && !file("pid1").empty());
      if (now && !stopped_at) stopped_at = std::chrono::steady_clock::now();
      return now;
    });
    RpcClient stopping = client(kUrl);
    stopping.seams.sleeper = [&](uint64_t ms) {
      waits_.push_back(ms);
      stop = true;
    };
    EXPECT_EQ(rpc_request(stopping, "{}"), fail(Error::EndOfStream));
    ASSERT_TRUE(stopped_at.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - *stopped_at, std::chrono::milliseconds(2000));
    EXPECT_EQ(file("count"), c.counts);
    EXPECT_EQ(waits_, c.waits);
    if (!file("pid1").empty()) {
      EXPECT_EQ(::kill(std::stoi(file("pid1")), 0), -1) << "curl still there";
    }
  }
}

TEST_F(FakeCurl, FullTraceOfARetry) {
  script({"printf 'busy\\n503'", kOkReply});
  std::string body = "{}";
  ASSERT_TRUE(rpc_request(client(kUrl), body));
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
    auto got = rpc_request(client(kUrl), std::string(c.request, 'q'));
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
    auto got = rpc_request(client(kUrl), "{}");
    ASSERT_TRUE(got) << error_name(got.error());
    ASSERT_EQ(got->size(), c.body);
    EXPECT_EQ(got->find_first_not_of(c.fill), std::string::npos);
    EXPECT_GE(got->capacity() - got->size(), kChildOutputSpare);
  }
}

// A stream past its cap would pass it on every try: one run, no wait, and the words name the cap
// even without --verbose.
TEST_F(FakeCurl, CapsEndTheCallAtOnce) {
  verbose_ = false;
  struct Case {
    const char* name;
    std::string step;
    Error want;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"reply", "head -c 52428801 /dev/zero", Error::StdoutStreamTooLong,
       "RPC Error: the reply is larger than the 52428800-byte (50 MiB) cap\n"},
      {"error output", "head -c 52428801 /dev/zero >&2", Error::StderrStreamTooLong,
       "RPC Error: curl's error output is larger than the 52428800-byte (50 MiB) cap\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script({c.step, kOkReply, kOkReply});
    EXPECT_EQ(rpc_request(client(kUrl), "{}"), fail(c.want));
    EXPECT_EQ(file("count"), "1\n");
    EXPECT_TRUE(waits_.empty());
    EXPECT_EQ(err_, c.words);
  }
}

// What the transport does with a body sink: every call to it, in order.
struct RecordingSink : RpcBodySink {
  void start() override {
    ++starts;
    body.clear();
  }
  Result<void> feed(std::string_view bytes) override {
    ++feeds;
    body.append(bytes);
    if (refuse_at && body.size() >= *refuse_at) return fail(Error::InvalidData);
    return {};
  }
  Result<void> finish() override {
    ++finishes;
    return outcome;
  }
  std::string body;
  int starts = 0, feeds = 0, finishes = 0;
  std::optional<size_t> refuse_at;
  Result<void> outcome;
};

// The streamed call keeps the transport's rules: statuses, retries and waits as rpc_request has
// them; the sink is started on every attempt and finished once, for the body that answers.
TEST_F(FakeCurl, StreamOutcomesRetriesAndWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    Result<void> want;
    std::string body;  // what the sink holds at the end
    int starts, finishes;
    std::vector<uint64_t> waits;
  };
  const std::vector<Case> cases = {
      {"200", {kOkReply}, {}, "{\"ok\":1}", 1, 1, {}},
      {"404 html at once",
       {"printf '<html>gone</html>\\n404'", kOkReply},
       fail(Error::HttpError),
       "<html>gone</html>",
       1,
       0,
       {}},
      {"503 then 200", {"printf 'busy\\n503'", kOkReply}, {}, "{\"ok\":1}", 2, 1, {1000}},
      {"curl fails inside the body, then 200",
       {"printf '{\"part'; exit 56", kOkReply},
       {},
       "{\"ok\":1}",
       2,
       1,
       {1000}},
      {"429 three times",
       {"printf 'slow\\n429'", "printf 'slow\\n429'", "printf 'slow\\n429'"},
       fail(Error::RateLimited),
       "slow",
       3,
       0,
       {2000, 4000}},
      {"curl fails three times",
       {"exit 7", "exit 7", "exit 7"},
       fail(Error::CurlFailed),
       "",
       3,
       0,
       {1000, 2000}},
      {"no newline", {"printf 'abc'"}, {}, "abc", 1, 1, {}},
      {"status text not a number", {"printf 'x\\n2x0'"}, {}, "x", 1, 1, {}},
      {"status line in pieces",
       {"printf '{\"a\":'; sleep 0.05; printf '1}\\n'; sleep 0.05; printf 2; sleep 0.05; "
        "printf 00"},
       {},
       "{\"a\":1}",
       1,
       1,
       {}},
      {"a body past the buffered cap",
       {"head -c 60000000 /dev/zero | tr '\\0' a; printf '\\n200'"},
       {},
       std::string(60000000, 'a'),
       1,
       1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script(c.steps);
    RecordingSink sink;
    EXPECT_EQ(rpc_request_stream(client(kUrl), "{}", sink), c.want);
    EXPECT_EQ(sink.body.size(), c.body.size());
    EXPECT_TRUE(sink.body == c.body);
    EXPECT_EQ(sink.starts, c.starts);
    EXPECT_EQ(sink.finishes, c.finishes);
    EXPECT_EQ(waits_, c.waits);
  }
}

// The sink's outcome is the call's; a sink that refuses the body ends the call at once.
TEST_F(FakeCurl, StreamSinkOutcomesAreFinal) {
  script({kOkReply, kOkReply});
  RecordingSink failing;
  failing.outcome = fail(Error::ParseError);
  EXPECT_EQ(rpc_request_stream(client(kUrl), "{}", failing), fail(Error::ParseError));
  EXPECT_EQ(file("count"), "1\n");

  fresh();
  // More than the status line's bytes that the transport keeps back, so that the sink sees some.
  script({"echo $$ > \"$dir/pid1\"; printf 'xxxxxxxxxxxxxxxxxxxxxxxx'; exec sleep 30", kOkReply});
  RecordingSink refusing;
  refusing.refuse_at = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rpc_request_stream(client(kUrl), "{}", refusing), fail(Error::InvalidData));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(file("count"), "1\n");
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(refusing.finishes, 0);
  const pid_t pid = std::stoi(file("pid1"));
  EXPECT_EQ(::kill(pid, 0), -1);
}

// The streamed call sends what rpc_request sends: fixed arguments, the request on stdin.
TEST_F(FakeCurl, StreamKeepsTheRequestOffTheCommandLine) {
  settings_.set(Setting::RpcConnectTimeoutMs, "250").set(Setting::RpcTimeoutMs, "1500");
  script({kOkReply, kOkReply});
  const std::string url = "https://user:s3cret@rpc.example/v2?api-key=KEY-123";
  ASSERT_TRUE(rpc_request(client(url), "{\"m\":1}"));
  RecordingSink sink;
  ASSERT_TRUE(rpc_request_stream(client(url), "{\"m\":1}", sink));
  EXPECT_EQ(file("args2"), file("args1"));
  EXPECT_EQ(file("stdin2"), file("stdin1"));
  EXPECT_TRUE(file("stdin2").starts_with("connect-timeout = 0.250\nmax-time = 1.500\n"));
  for (std::string_view secret : {"s3cret", "KEY-123", "rpc.example"}) {
    EXPECT_EQ(file("args2").find(secret), std::string::npos) << secret;
  }
}

// The trace of a streamed call is the trace of the same call held whole.
TEST_F(FakeCurl, StreamTraceMatchesTheWholeCall) {
  for (size_t size : {5, 299, 300, 5000}) {
    SCOPED_TRACE(size);
    fresh();
    const std::string step = "printf '%s\\n200' '" + std::string(size, 's') + "'";
    script({"printf 'busy\\n503'", step, "printf 'busy\\n503'", step});
    ASSERT_TRUE(rpc_request(client(kUrl), "{}"));
    const std::string whole = err_;
    err_.clear();
    RecordingSink sink;
    ASSERT_TRUE(rpc_request_stream(client(kUrl), "{}", sink));
    EXPECT_EQ(err_, whole);
  }
}

TEST_F(FakeCurl, StreamAHungCurlIsKilledAtTheDeadline) {
  settings_.set(Setting::RpcTimeoutMs, "100");
  std::vector<std::string> steps;
  for (int n = 1; n <= kRpcAttempts; ++n) {
    steps.push_back("echo $$ > \"$dir/pid" + std::to_string(n) +
                    "\"; printf '{\"r'; exec sleep 30");
  }
  script(steps);
  RecordingSink sink;
  EXPECT_EQ(rpc_request_stream(client(kUrl), "{}", sink), fail(Error::CurlFailed));
  EXPECT_EQ(sink.starts, kRpcAttempts);
  EXPECT_EQ(sink.finishes, 0);
  for (int n = 1; n <= kRpcAttempts; ++n) {
    const pid_t pid = std::stoi(file("pid" + std::to_string(n)));
    EXPECT_EQ(::kill(pid, 0), -1) << "curl " << pid << " still there";
  }
}

TEST_F(FakeCurl, QuietExceptForARateLimitTheNodeNames) {
  verbose_ = false;
  script({"printf 'Too Many Requests\\n429'", "printf 'slow\\n429'", kOkReply});
  ASSERT_TRUE(rpc_request(client(kUrl), "{}"));
  EXPECT_EQ(err_, "[RPC] Rate limited - waiting 2000ms before retry...\n");
  EXPECT_EQ(waits_, (std::vector<uint64_t>{2000, 4000}));
}

// A call that no node answered ends with one line, verbose or not: the endpoint (redacted), curl's
// reason, and what to check. Other endings keep their own words.
TEST_F(FakeCurl, ANodeThatDoesNotAnswerIsNamedWithTheReason) {
  verbose_ = false;
  const std::string check =
      "). Check the RPC URL (--rpc-url, VELMOR_RPC_URL or 'vmr config') and the network "
      "connection.\n";
  struct Case {
    const char* name;
    std::string url;
    std::string step;  // each of the three attempts
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"curl's own reason", kUrl,
       "echo 'curl: (7) Failed to connect to 127.0.0.1 port 9' >&2; exit 7",
       "Error: no answer from the RPC node at http://127.0.0.1:9/rpc (curl: (7) Failed to connect "
       "to 127.0.0.1 port 9" +
           check},
      {"a key in the endpoint is not shown", "http://127.0.0.1:9/v2/Ab12Cd34Ef56Gh78",
       "echo 'curl: (28) Operation timed out' >&2; exit 28",
       "Error: no answer from the RPC node at http://127.0.0.1:9/v2/*** (curl: (28) Operation "
       "timed out" +
           check},
      {"curl said nothing", kUrl, "exit 6",
       "Error: no answer from the RPC node at http://127.0.0.1:9/rpc (curl exit status 6" + check},
      {"curl killed", kUrl, "kill -9 $$",
       "Error: no answer from the RPC node at http://127.0.0.1:9/rpc (curl ended by signal 9" +
           check},
      {"Ctrl-C needs no explanation", kUrl, "kill -INT $$", ""},
      {"a server error keeps its own name", kUrl, "printf 'busy\\n503'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script({c.step, c.step, c.step});
    auto got = rpc_request(client(c.url), "{}");
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(err_, c.printed);
  }
  // A later attempt that is answered leaves nothing to explain.
  fresh();
  script({"exit 7", kOkReply});
  EXPECT_TRUE(rpc_request(client(kUrl), "{}").has_value());
  EXPECT_EQ(err_, "");
}

// The real curl against a loopback peer: what it sends, and how a peer that stalls is cut off.
// The margin after which the program kills curl is the suite's event ceiling here, so that a curl
// slow to start on a busy machine still ends by its own time-outs.
class RealCurl : public RpcTransportTest {
 protected:
  void SetUp() override {
    RpcTransportTest::SetUp();
    set_curl_deadline_margin_for_testing(testing::kEventCeiling.count());
  }
  void TearDown() override {
    set_curl_deadline_margin_for_testing(std::nullopt);
    RpcTransportTest::TearDown();
  }

  // Runs one call with the given time-outs; gives its result and how long it took.
  std::pair<Result<std::string>, std::chrono::milliseconds> timed_call(const std::string& url,
                                                                       const char* connect_ms,
                                                                       const char* total_ms) {
    settings_.set(Setting::RpcConnectTimeoutMs, connect_ms).set(Setting::RpcTimeoutMs, total_ms);
    const auto start = std::chrono::steady_clock::now();
    auto got = rpc_request(client(url), "{}");
    return {std::move(got), std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)};
  }
};

// Quotes, backslashes, newlines, non-ASCII text, a leading '@' (which -d would read as a file
// name) and a large body (curl 7.88 reads config lines of up to 100 KiB) all arrive unchanged;
// so do braces, brackets and quotes in the URL, which curl would otherwise expand into several
// requests (a backslash is refused there).
TEST_F(RealCurl, BodyAndUrlArriveExactly) {
  testing::LoopbackPeer peer(testing::PeerMode::Echo);
  const std::string target = "/rpc/{a,b}/[1-2]?api-key=k\"y&x=1";
  const std::vector<std::string> bodies = {
      R"({"jsonrpc":"2.0","id":1,"method":"getSlot"})",
      "@{\"memo\":\"a\\\"b\\\\c\\nd é ✓ 🚀\"}\n\t\r\v\x01\x7f end",
      "{\"data\":\"" + std::string(90'000, 'A') + "\"}",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    auto got = rpc_request(client(peer.url(target)), body);
    ASSERT_TRUE(got) << error_name(got.error()) << err_;
    EXPECT_EQ(*got, target + "\n" + body);
  }
  EXPECT_EQ(peer.connections(), 3);
}

// A peer that accepts and never answers, one that answers a byte at a time without end, and one
// that never completes the connection: each attempt ends at curl's own time-out, and the call
// fails as a network failure. A curl not told the time-out would end later than `fails_at_ms`:
// killed from here at the margin, or, waiting for the connection, at its whole max-time.
TEST_F(RealCurl, StallingPeersEndAtTheTimeOut) {
  const int killed = 3 * (400 + static_cast<int>(testing::kEventCeiling.count()));
  struct Case {
    const char* name;
    testing::PeerMode mode;
    const char* connect_ms;
    const char* total_ms;
    int min_ms;       // what the time-outs must at least cost
    int fails_at_ms;  // what the three attempts cost if the time-out did not reach curl
  };
  const Case cases[] = {
      {"silent", testing::PeerMode::Silent, "5000", "400", 3 * 400, killed},
      {"dripping", testing::PeerMode::Drip, "5000", "400", 3 * 400, killed},
      {"never accepts", testing::PeerMode::NoAccept, "300", "30000", 3 * 300, 3 * 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err_.clear();
    waits_.clear();
    // Held past the margin, so that only curl's time-out or the kill can end an attempt.
    testing::LoopbackPeer peer(c.mode, static_cast<int>(testing::kWorkCeiling.count()));
    auto [got, took] = timed_call(peer.url("/"), c.connect_ms, c.total_ms);
    EXPECT_EQ(got, fail(Error::CurlFailed));
    EXPECT_GE(took.count(), c.min_ms);
    EXPECT_LT(took.count(), c.fails_at_ms);
    EXPECT_EQ(waits_, (std::vector<uint64_t>{1000, 2000}));
    EXPECT_EQ(err_.find("was stopped"), std::string::npos) << err_;
    if (c.mode != testing::PeerMode::NoAccept) {
      EXPECT_EQ(peer.connections(), kRpcAttempts);
    }
  }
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

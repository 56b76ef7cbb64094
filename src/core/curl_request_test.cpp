// The curl routine: its configuration texts, what reaches a scripted curl (tests/support/fake_curl)
// and the body file; then the real curl against the product-service stand-in, whose own contract
// (scripting, repeat counts, the log, the reset) is checked here too.
#include "core/curl_request.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_stderr.hpp"
#include "support/eventually.hpp"
#include "support/fake_curl_script.hpp"
#include "support/loopback_http.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_settings_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using namespace std::string_literals;
using testing::ScriptedReply;
using testing::ServiceStandIn;

struct CurlConfigCase {
  const char* name;
  CurlRequest request;
  std::string body_file;
  std::string config;
};

TEST(CurlRequestConfig, TextsForATableOfRequests) {
  const std::vector<CurlConfigCase> cases = {
      {"GET without headers or body",
       {.method = "GET",
        .url = "https://svc.example/pumpfun?limit=60",
        .connect_timeout_ms = 10000,
        .total_timeout_ms = 60000},
       "",
       "connect-timeout = 10.000\nmax-time = 60.000\nrequest = \"GET\"\n"
       "url = \"https://svc.example/pumpfun?limit=60\"\n"},
      {"POST with a key in the URL, a bearer header and a JSON body",
       {.method = "POST",
        .url = "https://u:pw@svc.example/v1/strategy/nl?api-key=K\"1",
        .headers = {"Content-Type: application/json", "Authorization: Bearer t\"o\\k"},
        .body = R"({"prompt":"say \"hi\"\\n"})",
        .connect_timeout_ms = 250,
        .total_timeout_ms = 45000},
       "",
       "connect-timeout = 0.250\nmax-time = 45.000\nrequest = \"POST\"\n"
       "url = \"https://u:pw@svc.example/v1/strategy/nl?api-key=K\\\"1\"\n"
       "header = \"Content-Type: application/json\"\n"
       "header = \"Authorization: Bearer t\\\"o\\\\k\"\n"
       "data-raw = \"{\\\"prompt\\\":\\\"say \\\\\\\"hi\\\\\\\"\\\\\\\\n\\\"}\"\n"},
      {"control bytes, tabs and non-ASCII text in a body",
       {.method = "POST",
        .url = "http://127.0.0.1:1/x",
        .headers = {"X-Note: a\tb"},
        .body = "line1\nline2\r\t\v\x01 é ✓ @file",
        .connect_timeout_ms = 1,
        .total_timeout_ms = 1001},
       "",
       "connect-timeout = 0.001\nmax-time = 1.001\nrequest = \"POST\"\n"
       "url = \"http://127.0.0.1:1/x\"\nheader = \"X-Note: a\\tb\"\n"
       "data-raw = \"line1\\nline2\\r\\t\\v\x01 é ✓ @file\"\n"},
      {"no method: curl chooses; an empty body is still a body",
       {.url = "http://h/p", .body = "", .connect_timeout_ms = 5000, .total_timeout_ms = 5000},
       "",
       "connect-timeout = 5.000\nmax-time = 5.000\nurl = \"http://h/p\"\ndata-raw = \"\"\n"},
      {"a body in a file is named, not written",
       {.method = "POST",
        .url = "http://h/p",
        .body = "secret body",
        .connect_timeout_ms = 10000,
        .total_timeout_ms = 60000},
       "/tmp/vmr-body-\"q\\",
       "connect-timeout = 10.000\nmax-time = 60.000\nrequest = \"POST\"\nurl = \"http://h/p\"\n"
       "data-binary = \"@/tmp/vmr-body-\\\"q\\\\\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = curl_request_config(c.request, c.body_file);
    ASSERT_TRUE(got) << error_name(got.error());
    EXPECT_EQ(*got, c.config);
  }
}

// A NUL byte would cut a value short, and a line break in a header would add a header or an
// option of the sender's choosing.
TEST(CurlRequestConfig, RefusesWhatWouldChangeTheRequest) {
  const std::vector<std::pair<const char*, CurlRequest>> cases = {
      {"NUL in the URL", {.url = "http://h/\0x"s}},
      {"NUL in the method", {.method = "GE\0T"s, .url = "http://h/"}},
      {"NUL in a header", {.url = "http://h/", .headers = {"X: a\0b"s}}},
      {"CR LF in a header", {.url = "http://h/", .headers = {"X: 1\r\nX-Evil: 2"}}},
      {"LF in a header", {.url = "http://h/", .headers = {"X: 1\nurl = http://evil/"}}},
      {"NUL in the body", {.url = "http://h/", .body = "{\"a\":\"x\0y\"}"s}},
  };
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(curl_request_config(request), fail(Error::InvalidArgument));
    EXPECT_EQ(curl_request_config(request, "/tmp/f"), fail(Error::InvalidArgument));
  }
}

// A TLS peer is checked against the authorities the request's CA file names, when it names one;
// a request starts with the installed snapshot's (VELMOR_CA_FILE).
TEST(CurlRequestConfig, TrustedAuthoritiesFromTheRequest) {
  CurlRequest request{.method = "GET",
                      .url = "https://h/p",
                      .connect_timeout_ms = 1000,
                      .total_timeout_ms = 2000,
                      .ca_file = "/etc/ca \"q\".pem"};
  EXPECT_EQ(curl_request_config(request).value(),
            "connect-timeout = 1.000\nmax-time = 2.000\ncacert = \"/etc/ca \\\"q\\\".pem\"\n"
            "request = \"GET\"\nurl = \"https://h/p\"\n");
  request.ca_file.clear();
  EXPECT_EQ(
      curl_request_config(request).value(),
      "connect-timeout = 1.000\nmax-time = 2.000\nrequest = \"GET\"\nurl = \"https://h/p\"\n");
  {
    testing::ScopedEnv ca("VELMOR_CA_FILE", "/etc/ca.pem");
    EXPECT_EQ(CurlRequest{}.ca_file, "/etc/ca.pem");
  }
  testing::ScopedEnv none("VELMOR_CA_FILE", std::nullopt);
  EXPECT_EQ(CurlRequest{}.ca_file, "");
}

// A request started from a Context's settings takes its bounds and authorities from them, not
// from the installed snapshot.
TEST(CurlRequestConfig, BoundsAndAuthoritiesFromTheSettingsGiven) {
  testing::ScopedEnv installed("VELMOR_CA_FILE", "/etc/installed.pem");
  Settings settings;
  settings.set(Setting::RpcConnectTimeoutMs, "1500")
      .set(Setting::RpcTimeoutMs, "2500")
      .set(Setting::CaFile, "/etc/given.pem");
  CurlRequest request = curl_request_for(settings);
  request.url = "https://h/p";
  EXPECT_EQ(curl_request_config(request).value(),
            "connect-timeout = 1.500\nmax-time = 2.500\ncacert = \"/etc/given.pem\"\n"
            "url = \"https://h/p\"\n");
  EXPECT_EQ(curl_request_for(Settings{}).ca_file, "");
  // A service read: the same bounds and authorities, its own total time and reply cap.
  const CurlRequest get = curl_get_for(settings, "https://h/q", 7000, 1234);
  EXPECT_EQ(curl_request_config(get).value(),
            "connect-timeout = 1.500\nmax-time = 7.000\ncacert = \"/etc/given.pem\"\n"
            "request = \"GET\"\nurl = \"https://h/q\"\n");
  EXPECT_EQ(get.max_reply, 1234u);
  EXPECT_EQ(curl_get_for(settings, "https://h/q", 7000).max_reply, kCurlReplyCap);
}

TEST(CurlRequestConfig, HeaderLinesQuoteAndRefuseLineBreaks) {
  std::vector<std::string> headers = {"Authorization: Bearer a\"b\\c", "X-Y: 1"};
  EXPECT_EQ(*curl_header_config(headers),
            "header = \"Authorization: Bearer a\\\"b\\\\c\"\n"
            "header = \"X-Y: 1\"\n");
  std::vector<std::string> injected = {"X: 1\r\nX-Evil: 2"};
  EXPECT_EQ(curl_header_config(injected).error(), Error::InvalidArgument);
}

// ---- against a scripted curl --------------------------------------------------------------------

class FakeCurlRequest : public ::testing::Test {
 protected:
  void fresh() { fake_.fresh(); }
  void script(const std::vector<std::string>& steps) { fake_.script(steps); }
  std::string file(const std::string& name) { return fake_.file(name); }
  // Runs the routine with the fake curl first on PATH.
  Result<HttpReply> call(const CurlRequest& request) {
    testing::ScopedEnv path("PATH", fake_.path());
    return curl_request(request);
  }

  testing::FakeCurlScript fake_;
};

const std::string kOk = "printf '%s\\n200' '{\"ok\":1}'";

TEST_F(FakeCurlRequest, OutcomesOfARun) {
  struct Case {
    const char* name;
    std::string step;
    Result<std::pair<std::string, uint16_t>> want;
  };
  const std::vector<Case> cases = {
      {"200", kOk, std::pair{"{\"ok\":1}"s, uint16_t{200}}},
      {"an error page is a reply", "printf '<html>no</html>\\n503'",
       std::pair{"<html>no</html>"s, uint16_t{503}}},
      {"an empty reply", "printf '\\n204'", std::pair{""s, uint16_t{204}}},
      {"connection refused", "printf '\\n000'; exit 7", fail(Error::CurlFailed)},
      {"timed out", "printf '\\n000'; exit 28", fail(Error::CurlFailed)},
      {"killed by a signal", "kill -9 $$", fail(Error::CurlFailed)},
      {"no status line", "printf 'abc'", fail(Error::CurlFailed)},
      {"a reply over the cap", "head -c 2000 /dev/zero", fail(Error::StdoutStreamTooLong)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script({c.step});
    auto got = call({.url = "http://127.0.0.1:9/x", .max_reply = 1000});
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->body, c.want->first);
      EXPECT_EQ(got->status, c.want->second);
    } else {
      EXPECT_EQ(got.error(), c.want.error());
    }
  }
}

// The last guard of every road to curl: an address of another scheme, or one holding a space or a
// control byte, never starts curl, whichever routine is asked; the refusal shows the address
// redacted and escaped.
TEST_F(FakeCurlRequest, OnlyAddressesToOpenReachCurl) {
  struct Case {
    std::string url;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"file:///etc/hostname",
       "Error: Invalid request URL 'file:///etc/hostname'. Must start with http:// or https://\n"},
      {"ftp://127.0.0.1:7005/",
       "Error: Invalid request URL 'ftp://127.0.0.1:7005/'. Must start with http:// or https://\n"},
      {"http://u:pw@127.0.0.1:9/\x1b]0;PWNED\x07",
       "Error: Invalid request URL 'http://***@127.0.0.1:9/\\x1b]0;PWNED\\x07'. Must not contain "
       "spaces or control characters\n"},
      {"http://127.0.0.1:9/a b",
       "Error: Invalid request URL 'http://127.0.0.1:9/a b'. Must not contain spaces or control "
       "characters\n"},
  };
  testing::ScopedEnv path("PATH", fake_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fresh();
    script({kOk});
    testing::CapturedStderr err;
    EXPECT_EQ(curl_request({.url = c.url}), fail(Error::InvalidArgument));
    EXPECT_EQ(
        curl_request_streamed({.url = c.url}, [](std::string_view) -> Result<void> { return {}; })
            .error(),
        Error::InvalidArgument);
    EXPECT_EQ(err.text, c.shown + c.shown);
    EXPECT_EQ(file("count"), "");
  }
  fresh();
  script({kOk});
  EXPECT_TRUE(curl_request({.url = "HTTP://127.0.0.1:9/x"}));
  EXPECT_EQ(file("count"), "1\n");
}

// curl's command line holds fixed options only: the URL and its key, the headers with their
// secrets and the body reach it on its standard input.
TEST_F(FakeCurlRequest, SecretsStayOffTheCommandLine) {
  script({kOk});
  const CurlRequest request{.method = "POST",
                            .url = "https://svc.example/v1/chat/completions?key=URLKEY",
                            .headers = {"Authorization: Bearer BEARER-TOKEN", "X-Api-Key: APIKEY"},
                            .body = R"({"prompt":"PROMPT"})",
                            .connect_timeout_ms = 10000,
                            .total_timeout_ms = 60000};
  ASSERT_TRUE(call(request));
  std::string fixed;
  for (std::string a : {"-q", "-s", "-S", "-w", "\n%{http_code}", "--globoff", "--config", "-"}) {
    fixed += a + '\0';
  }
  const std::string args = file("args1");
  EXPECT_EQ(args, fixed);  // argv[0] "curl" plus these
  for (std::string_view secret :
       {"URLKEY", "BEARER-TOKEN", "APIKEY", "PROMPT", "svc.example", "POST"}) {
    EXPECT_EQ(args.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(file("stdin1"), *curl_request_config(request));
}

// A curl child, streamed or not, gets vmr's environment without the settings marked secret, as
// its own /proc/<pid>/environ shows during the run; a key it sends travels on its standard input.
TEST_F(FakeCurlRequest, TheChildsEnvironmentHoldsNoSecretSetting) {
  const testing::SecretSettingsEnv secrets;
  const std::string key = testing::SecretSettingsEnv::secrets()[0].second;
  const std::string record = "tr '\\0' '\\n' < /proc/$$/environ > \"$dir/environ$n\"; ";
  script({record + kOk, record + kOk});
  const CurlRequest request{.method = "POST",
                            .url = "http://127.0.0.1:9/v1/chat/completions",
                            .headers = {"Authorization: Bearer " + key}};
  ASSERT_TRUE(call(request));
  testing::ScopedEnv path("PATH", fake_.path());
  ASSERT_TRUE(curl_request_streamed(request, [](std::string_view) -> Result<void> { return {}; }));
  EXPECT_NE(file("stdin1").find(key), std::string::npos);
  for (const std::string run : {"1", "2"}) {
    SCOPED_TRACE(run);
    const std::string environ = file("environ" + run);
    EXPECT_NE(environ.find(std::string(testing::SecretSettingsEnv::kPlain) + "\n"),
              std::string::npos)
        << environ;
    EXPECT_EQ(testing::SecretSettingsEnv::secret_in(environ), "");
  }
}

// A body too long for a config line goes through a file that only its owner can read, which is
// gone when the call returns, whether curl succeeded or failed. Shorter bodies stay inline.
TEST_F(FakeCurlRequest, LongBodiesGoThroughAPrivateFile) {
  // The step records the named file's mode, bytes and path, then ends as the case says.
  const std::string record =
      "f=$(sed -n 's/^data-binary = \"@\\(.*\\)\"$/\\1/p' \"$dir/stdin$n\"); "
      "echo \"$f\" > \"$dir/path\"; "
      "if [ -n \"$f\" ]; then stat -c %a \"$f\" > \"$dir/mode\"; cp \"$f\" \"$dir/body\"; fi; ";
  struct Case {
    const char* name;
    std::string body;
    bool in_file;
    std::string end;  // how the fake curl ends
    bool ok;
  };
  const std::vector<Case> cases = {
      {"64 KiB inline", std::string(kCurlInlineBodyMax, 'a'), false, kOk, true},
      {"64 KiB + 1 in a file", std::string(kCurlInlineBodyMax + 1, 'a'), true, kOk, true},
      {"64 KiB + 1 in a file, curl fails", std::string(kCurlInlineBodyMax + 1, 'a'), true, "exit 7",
       false},
      {"64 KiB + 1 in a file, curl killed", std::string(kCurlInlineBodyMax + 1, 'a'), true,
       "kill -9 $$", false},
      {"quotes double in a config line", std::string(kCurlInlineBodyMax / 2 + 1, '"'), true, kOk,
       true},
      {"half as many quotes fit", std::string(kCurlInlineBodyMax / 2, '"'), false, kOk, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    script({record + c.end});
    auto got = call({.method = "POST", .url = "http://127.0.0.1:9/x", .body = c.body});
    EXPECT_EQ(got.has_value(), c.ok);
    std::string path = file("path");
    if (!path.empty()) path.pop_back();
    EXPECT_EQ(path.empty(), !c.in_file) << path;
    if (c.in_file) {
      EXPECT_EQ(file("mode"), "600\n");
      EXPECT_EQ(file("body"), c.body);
      EXPECT_NE(::access(path.c_str(), F_OK), 0) << path << " is still there";
      EXPECT_EQ(file("stdin1").find(c.body.substr(0, 100)), std::string::npos);
    } else {
      EXPECT_NE(file("stdin1").find("data-raw = \""), std::string::npos);
    }
  }
}

// A curl that hangs past its own time-out is killed from here, at the time-out and a margin: not
// before, and long before its 30 seconds end.
TEST_F(FakeCurlRequest, AHungCurlIsKilledAtTheDeadline) {
  script({"exec sleep 30"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call({.url = "http://127.0.0.1:9/x", .total_timeout_ms = 100}),
            fail(Error::CurlFailed));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(100 + kCurlDeadlineMarginMs));
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(FakeCurlRequest, NothingRunsForARefusedRequest) {
  EXPECT_EQ(call({.url = "http://h/", .headers = {"X: 1\r\nY: 2"}}), fail(Error::InvalidArgument));
  EXPECT_EQ(call({.url = "http://h/", .body = std::string(kCurlInlineBodyMax + 1, '\0')}),
            fail(Error::InvalidArgument));
  EXPECT_EQ(file("count"), "");
}

// A streamed reply: the same configuration on standard input, an unbuffered curl, and every piece
// handed over as it comes, nothing added after it; a refusing sink ends curl at once.
TEST_F(FakeCurlRequest, StreamedRepliesReachTheSinkAsTheyCome) {
  script({"printf 'data: 1\\n'; sleep 0.2; printf 'data: 2\\n'; exit 3",
          "printf 'first'; exec sleep 30"});
  const CurlRequest request{.method = "POST",
                            .url = "http://127.0.0.1:9/v1/chat/completions",
                            .headers = {"Authorization: Bearer STREAM-KEY"},
                            .body = "{}"};
  testing::ScopedEnv path("PATH", fake_.path());
  std::vector<std::string> pieces;
  auto ran = curl_request_streamed(request, [&](std::string_view bytes) -> Result<void> {
    pieces.emplace_back(bytes);
    return {};
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->code, 3);
  EXPECT_EQ(pieces, (std::vector<std::string>{"data: 1\n", "data: 2\n"}));
  std::string fixed;
  for (std::string a :
       {"-q", "-sSN", "-w", "%{stderr}\nhttp_code=%{http_code}\n", "--globoff", "--config", "-"}) {
    fixed += a + '\0';
  }
  EXPECT_EQ(file("args1"), fixed);
  EXPECT_EQ(file("stdin1"), *curl_request_config(request));

  const auto start = std::chrono::steady_clock::now();
  auto refused = curl_request_streamed(
      request, [](std::string_view) -> Result<void> { return fail(Error::EndOfStream); });
  EXPECT_EQ(refused, fail(Error::EndOfStream));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Why a streamed request failed: curl's reason first, else a status outside 2xx.
TEST(CurlStreamFailure, ReasonOrStatus) {
  auto exited = [](int code, std::string err) {
    ChildResult r;
    r.ending = ChildResult::Ending::Exited;
    r.code = code;
    r.err = std::move(err);
    return r;
  };
  ChildResult killed;
  killed.ending = ChildResult::Ending::Signaled;
  killed.code = 9;
  killed.timed_out = true;
  const std::pair<ChildResult, std::string> cases[] = {
      {exited(0, "\nhttp_code=200\n"), ""},
      {exited(0, "\nhttp_code=204\n"), ""},
      {exited(0, ""), ""},
      {exited(0, "\nhttp_code=401\n"), "HTTP 401"},
      {exited(0, "\r\nhttp_code=503\r\n"), "HTTP 503"},
      {exited(7, "curl: (7) Failed to connect to 127.0.0.1 port 9\n\nhttp_code=000\n"),
       "curl: (7) Failed to connect to 127.0.0.1 port 9"},
      {exited(7, "\nhttp_code=000\ncurl: (7) Couldn't connect\n"), "curl: (7) Couldn't connect"},
      {exited(6, "curl: (6) \x1b[2JCould not resolve host\n"),
       "curl: (6) ?[2JCould not resolve host"},
      {exited(28, ""), "curl ended with status 28"},
      {killed, "curl did not end in time"},
  };
  for (const auto& [ended, why] : cases) {
    SCOPED_TRACE(ended.err);
    EXPECT_EQ(curl_stream_failure(ended), why);
  }
  // The status of an answered request, whatever it was.
  const std::pair<ChildResult, std::string> statuses[] = {
      {exited(0, "\nhttp_code=200\n"), "200"},
      {exited(0, "\r\nhttp_code=503\r\n"), "503"},
      {exited(0,
              "\nhttp_code=2\x1b"
              "0\n"),
       "2?0"},
      {exited(7, "curl: (7) Failed to connect\n"), ""},
  };
  for (const auto& [ended, status] : statuses) {
    SCOPED_TRACE(ended.err);
    EXPECT_EQ(curl_stream_status(ended), status);
  }
}

// ---- the real curl against the stand-in
// ----------------------------------------------------------

// The time a call took, in milliseconds.
template <class F>
long long timed_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(CurlRequestService, RequestsArriveExactlyAndRepliesComeBack) {
  auto& service = ServiceStandIn::instance();
  struct Case {
    const char* name;
    std::string method, target;
    std::vector<std::string> headers;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"GET with a query", "GET", "/pumpfun/tuple?mint=So111&sell=1", {}, std::nullopt},
      {"POST of JSON with quotes, backslashes, newlines and UTF-8",
       "POST",
       "/v1/strategy/nl",
       {"Content-Type: application/json", "Authorization: Bearer k\"e\\y"},
       "{\"prompt\":\"a \\\"q\\\" \\\\ b\\nc é ✓\"}\n\t@end"},
      {"a body through the file",
       "POST",
       "/v1/chat/completions",
       {"Content-Type: application/json"},
       "{\"m\":\"" + std::string(kCurlInlineBodyMax, 'x') + "\"}"},
      {"braces and brackets in the URL are not globbed",
       "GET",
       "/agents?q={a,b}[1-2]",
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    const std::string path = c.target.substr(0, c.target.find('?'));
    service.script({.method = c.method, .path = path, .status = 201, .body = "reply\n\"2\""});
    auto got = curl_request({.method = c.method,
                             .url = service.url() + c.target,
                             .headers = c.headers,
                             .body = c.body});
    ASSERT_TRUE(got) << error_name(got.error());
    EXPECT_EQ(got->status, 201);
    EXPECT_EQ(got->body, "reply\n\"2\"");
    auto log = service.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].path, c.target);
    EXPECT_EQ(log[0].body, c.body.value_or(""));
    for (const auto& h : c.headers) {
      const size_t colon = h.find(':');
      std::string name = h.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(log[0].headers[name], h.substr(colon + 2)) << name;
    }
  }
}

// curl reads no configuration file, wherever one lies (CURL_HOME, XDG_CONFIG_HOME, HOME): a
// .curlrc that adds a header, traces the request with its key or sends the reply elsewhere
// changes nothing, on either road.
TEST(CurlRequestService, NoConfigurationFileOfCurlIsRead) {
  auto& service = ServiceStandIn::instance();
  const std::string home = testing::make_temp_dir();
  std::ofstream(home + "/.curlrc") << "header = \"X-Planted: curlrc\"\ntrace-ascii = \"" << home
                                   << "/trace\"\noutput = \"" << home << "/output\"\n";
  const testing::ScopedEnv curl_home("CURL_HOME", home);
  const testing::ScopedEnv config_home("XDG_CONFIG_HOME", home);
  const testing::ScopedEnv user_home("HOME", home);
  service.script({.method = "POST", .path = "/v1/chat/completions", .body = "reply", .count = 2});
  const CurlRequest request{.method = "POST",
                            .url = service.url() + "/v1/chat/completions",
                            .headers = {"Authorization: Bearer TRACED-KEY"},
                            .body = "{}"};
  auto got = curl_request(request);
  ASSERT_TRUE(got) << error_name(got.error());
  EXPECT_EQ(got->body, "reply");
  std::string streamed;
  auto ran = curl_request_streamed(request, [&](std::string_view bytes) -> Result<void> {
    streamed += bytes;
    return {};
  });
  ASSERT_TRUE(ran) << error_name(ran.error());
  EXPECT_EQ(streamed, "reply");
  const auto log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& r : log) EXPECT_EQ(r.headers.count("x-planted"), 0u);
  EXPECT_FALSE(std::filesystem::exists(home + "/trace"));
  EXPECT_FALSE(std::filesystem::exists(home + "/output"));
}

// Every way a service can fail to answer ends the call as a network failure, within its time-out:
// by curl's own ending, never by the program stopping it (its margin is the suite's event ceiling
// here, so that a curl slow to start on a busy machine is not stopped first).
TEST(CurlRequestService, NoAnswerIsCurlFailed) {
  struct MarginAtTheCeiling {
    MarginAtTheCeiling() { set_curl_deadline_margin_for_testing(testing::kEventCeiling.count()); }
    ~MarginAtTheCeiling() { set_curl_deadline_margin_for_testing(std::nullopt); }
  } margin;
  auto& service = ServiceStandIn::instance();
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string url;
    uint32_t total_ms;
    long long min_ms;
  };
  const std::vector<Case> cases = {
      {"a stall ends at the time-out",
       {.method = "POST", .path = "/v1/strategy/simulate", .stall = true},
       "",
       400,
       400},
      {"a dropped connection",
       {.method = "POST", .path = "/v1/strategy/simulate", .drop = true},
       "",
       5000,
       0},
      {"a dropped connection after a wait",
       {.method = "POST", .path = "/v1/strategy/simulate", .delay_ms = 200, .drop = true},
       "",
       5000,
       200},
      {"a closed port",
       {},
       "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()),
       5000,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    if (!c.reply.path.empty()) service.script(c.reply);
    const std::string url = (c.url.empty() ? service.url() : c.url) + "/v1/strategy/simulate";
    Result<HttpReply> got;
    const auto took = timed_ms([&] {
      got = curl_request(
          {.method = "POST", .url = url, .body = "{}", .total_timeout_ms = c.total_ms});
    });
    EXPECT_EQ(got, fail(Error::CurlFailed));
    EXPECT_GE(took, c.min_ms);
    // A stall that curl's time-out did not end is stopped at the margin after it; a failure curl
    // did not notice waits out the whole time-out.
    EXPECT_LT(took, static_cast<long long>(c.total_ms) +
                        (c.reply.stall ? testing::kEventCeiling.count() : 0));
  }
}

TEST(CurlRequestService, ADelayWithinTheTimeOutIsAnswered) {
  auto& service = ServiceStandIn::instance();
  service.script({.path = "/agents", .body = "[]", .delay_ms = 300});
  Result<HttpReply> got;
  const auto took = timed_ms([&] { got = curl_request({.url = service.url() + "/agents"}); });
  ASSERT_TRUE(got) << error_name(got.error());
  EXPECT_EQ(got->body, "[]");
  EXPECT_GE(took, 300);
}

// The TLS side of the stand-in is trusted through the request's CA file only; a failing run hands
// back curl's own reason.
TEST(CurlRequestService, TlsPeersAreTrustedThroughTheCaFile) {
  auto& service = ServiceStandIn::instance();
  CurlRequest request{.method = "GET",
                      .url = service.tls_url() + "/vmrchan/messages",
                      .ca_file = service.ca_file()};
  std::string said;
  auto got = curl_request(request, &said);
  ASSERT_TRUE(got) << said;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, R"({"messages":[]})");
  EXPECT_EQ(said, "");
  // No CA file: the system's store, which does not know the stand-in's certificate.
  request.ca_file.clear();
  EXPECT_EQ(curl_request(request, &said), fail(Error::CurlFailed));
  EXPECT_TRUE(said.starts_with("curl: (60)")) << said;
  EXPECT_EQ(curl_request({.method = "GET", .url = "http://127.0.0.1:1/x"}, &said),
            fail(Error::CurlFailed));
  EXPECT_TRUE(said.starts_with("curl: (7)")) << said;
  EXPECT_FALSE(said.ends_with("\n"));
}

// ---- the stand-in's contract
// ---------------------------------------------------------------------

// The status and body a GET or POST of `target` gets from the stand-in.
std::pair<uint16_t, std::string> ask(const std::string& method, const std::string& target) {
  auto got =
      curl_request({.method = method,
                    .url = ServiceStandIn::instance().url() + target,
                    .body = method == "POST" ? std::optional<std::string>("{}") : std::nullopt});
  if (!got) return {0, std::string(error_name(got.error()))};
  return {got->status, got->body};
}

TEST(ServiceStandIn, EveryPathOfTheIndexAnswersAndTheRestIsUnknown) {
  const std::pair<const char*, const char*> index[] = {
      {"POST", "/v1/strategy/simulate"},
      {"POST", "/v1/strategy/nl"},
      {"GET", "/pumpfun?limit=60"},
      {"GET", "/pumpfun/tuple?mint=M&sell=1"},
      {"POST", "/v1/chat/completions"},
      {"POST", "/rh"},
      {"GET", "/rh/velmor/launches"},
      {"POST", "/hl/info"},
      {"GET", "/agents"},
  };
  for (const auto& [method, target] : index) {
    SCOPED_TRACE(target);
    const std::string t = target;
    const std::string path = t.substr(0, t.find('?'));
    EXPECT_EQ(ask(method, t),
              std::pair(uint16_t{404}, "{\"error\":\"no reply scripted for " + std::string(method) +
                                           " " + path + "\"}"));
  }
  // The board routes answer from the relay's event store unless a reply is scripted.
  EXPECT_EQ(ask("GET", "/vmrchan/messages?board=b"),
            std::pair(uint16_t{404}, R"({"error":"board_not_found"})"s));
  EXPECT_EQ(ask("GET", "/vmrchan/boards"), std::pair(uint16_t{200}, R"({"boards":[]})"s));
  // A coin's chat answers from its own store, and its hide request wants the secret.
  EXPECT_EQ(ask("GET", "/chat/base/0xC0FFEE"),
            std::pair(uint16_t{404}, R"({"error":"coin_not_found"})"s));
  EXPECT_EQ(ask("POST", "/chat/base/0xC0FFEE/hide"),
            std::pair(uint16_t{401}, R"({"error":"unauthorized"})"s));
  EXPECT_EQ(
      ask("POST", "/vmrchan/publish"),
      std::pair(uint16_t{400},
                R"({"ok":false,"error":"invalid: id, pubkey and sig must be lower-case hex"})"s));
  // Unscripted, a signup is checked as the service checks it.
  EXPECT_EQ(ask("POST", "/v1/api-keys"),
            std::pair(uint16_t{400}, R"({"error":"wallet, signature and message are required"})"s));
  // Unscripted, /mcp is an MCP server of the official SDK, which refuses a client that does not
  // accept both JSON and event streams.
  const auto mcp = ask("POST", "/mcp");
  EXPECT_EQ(mcp.first, 406);
  EXPECT_NE(mcp.second.find("Not Acceptable"), std::string::npos) << mcp.second;
  // The chat routes answer on their own unless a reply is scripted.
  const std::tuple<const char*, const char*, uint16_t, std::string> answered[] = {
      {"POST", "/vmrchat/auth/challenge", 400, R"({"error":"invalid wallet"})"},
      {"POST", "/vmrchat/auth/verify", 401, R"({"error":"unknown challenge"})"},
      {"GET", "/vmrchat/rooms/", 404, R"({"errcode":"M_UNRECOGNIZED","error":"M_UNRECOGNIZED"})"},
      {"POST", "/vmrchat/rooms/r1/join", 401,
       R"({"errcode":"M_MISSING_TOKEN","error":"M_MISSING_TOKEN"})"},
  };
  for (const auto& [method, target, status, body] : answered) {
    SCOPED_TRACE(target);
    EXPECT_EQ(ask(method, target), std::pair(status, body));
  }
  EXPECT_EQ(ask("GET", "/v1/strategy/nl"),
            std::pair(uint16_t{404},
                      "{\"error\":\"GET /v1/strategy/nl is not a path of the "
                      "service\"}"s));
  EXPECT_EQ(ask("GET", "/nowhere"),
            std::pair(uint16_t{404}, "{\"error\":\"GET /nowhere is not a path of the service\"}"s));
}

TEST(ServiceStandIn, RepeatCountsAndTheOrderOfReplies) {
  auto& service = ServiceStandIn::instance();
  service.script({{.method = "POST", .path = "/rh", .status = 500, .body = "busy", .count = 2},
                  {.method = "POST", .path = "/rh", .body = "ok"},
                  {.path = "/vmrchan/boards", .body = "always", .always = true}});
  EXPECT_EQ(ask("POST", "/rh"), std::pair(uint16_t{500}, "busy"s));
  EXPECT_EQ(ask("POST", "/rh"), std::pair(uint16_t{500}, "busy"s));
  EXPECT_EQ(ask("POST", "/rh"), std::pair(uint16_t{200}, "ok"s));
  EXPECT_EQ(ask("POST", "/rh").first, 404);  // used up
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ask("GET", "/vmrchan/boards"), std::pair(uint16_t{200}, "always"s));
}

// The closest match answers: the whole target, then the path, then a prefix; a method of "*"
// takes any method; a reply on another method is not used.
TEST(ServiceStandIn, TheClosestScriptAnswers) {
  auto& service = ServiceStandIn::instance();
  service.script({{.path = "/chat/*", .body = "prefix", .always = true},
                  {.path = "/pumpfun", .body = "path", .always = true},
                  {.path = "/pumpfun?limit=60", .body = "target", .always = true},
                  {.method = "*", .path = "/mcp", .body = "any", .always = true},
                  {.method = "POST", .path = "/agents", .body = "post", .always = true}});
  EXPECT_EQ(ask("GET", "/pumpfun?limit=60").second, "target");
  EXPECT_EQ(ask("GET", "/pumpfun?limit=10").second, "path");
  EXPECT_EQ(ask("GET", "/pumpfun").second, "path");
  EXPECT_EQ(ask("GET", "/chat/base/0x1").second, "prefix");
  EXPECT_EQ(ask("GET", "/mcp").second, "any");
  EXPECT_EQ(ask("POST", "/mcp").second, "any");
  EXPECT_EQ(ask("GET", "/agents").first, 404);
}

TEST(ServiceStandIn, ContentTypeAndNonStringBodies) {
  auto& service = ServiceStandIn::instance();
  service.script({.path = "/agents",
                  .status = 502,
                  .body = "<html>bad gateway</html>",
                  .content_type = "text/html"});
  auto got = curl_request({.url = service.url() + "/agents"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 502);
  EXPECT_EQ(got->body, "<html>bad gateway</html>");
  // A body given as JSON (not a string) is sent as its text.
  auto raw = curl_request({.method = "POST",
                           .url = service.url() + "/admin/script",
                           .body = R"({"method":"GET","path":"/agents","body":{"a":[1,2]}})"});
  ASSERT_TRUE(raw);
  EXPECT_EQ(ask("GET", "/agents"), std::pair(uint16_t{200}, "{\"a\":[1,2]}"s));
}

TEST(ServiceStandIn, AMalformedScriptIsRefusedWhole) {
  auto& service = ServiceStandIn::instance();
  EXPECT_THROW(service.script({{.path = "/agents", .body = "first"}, {.path = "no-slash"}}),
               std::runtime_error);
  EXPECT_THROW(service.script({.path = "/agents", .count = 0}), std::runtime_error);
  EXPECT_EQ(ask("GET", "/agents").first, 404);
}

// The log holds every request but the admin calls, oldest first; a reset empties it and drops
// what was scripted.
TEST(ServiceStandIn, LogAndReset) {
  auto& service = ServiceStandIn::instance();
  service.script({.path = "/agents", .body = "[]", .always = true});
  ask("GET", "/agents?page=2");
  ask("POST", "/v1/api-keys");
  auto log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/agents?page=2");
  EXPECT_EQ(log[0].body, "");
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].path, "/v1/api-keys");
  EXPECT_EQ(log[1].body, "{}");
  EXPECT_EQ(log[1].headers["content-length"], "2");
  service.reset();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(ask("GET", "/agents").first, 404);
}

// Each case's first use of the stand-in resets it: the first case leaves a reply and a logged
// request behind, and the next one (in the same process) finds neither.
TEST(ServiceStandIn, ACaseLeavesThingsBehind) {
  auto& service = ServiceStandIn::instance();
  service.script({.path = "/agents", .body = "left", .always = true});
  EXPECT_EQ(ask("GET", "/agents").second, "left");
}

TEST(ServiceStandIn, TheNextCaseStartsClean) {
  auto& service = ServiceStandIn::instance();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(ask("GET", "/agents").first, 404);
}

// A case that begins owes the stand-in a reset, paid when the case first asks for it.
TEST(ServiceStandIn, ACaseThatBeginsResetsItOnItsFirstUse) {
  auto& service = ServiceStandIn::instance();
  service.script({.path = "/agents", .body = "x", .always = true});
  ask("GET", "/agents");
  ServiceStandIn::reset_before_next_use();
  EXPECT_EQ(service.requests().size(), 1u);  // not yet asked for
  EXPECT_TRUE(ServiceStandIn::instance().requests().empty());
  EXPECT_EQ(ask("GET", "/agents").first, 404);
}

// A stalled request is let go at the reset, so a client without a time-out is not held forever.
TEST(ServiceStandIn, ResetClosesStalledConnections) {
  auto& service = ServiceStandIn::instance();
  service.script({.path = "/agents", .stall = true});
  Result<HttpReply> got;
  std::chrono::steady_clock::time_point ended;
  std::thread client([&] {
    got = curl_request({.url = service.url() + "/agents"});
    ended = std::chrono::steady_clock::now();
  });
  EXPECT_TRUE(testing::eventually([&] { return !service.requests().empty(); }));
  const auto reset_at = std::chrono::steady_clock::now();
  service.reset();
  client.join();
  EXPECT_EQ(got, fail(Error::CurlFailed));
  // Without the reset the request would wait out its time-out of a minute.
  EXPECT_LT(ended - reset_at, testing::kEventCeiling);
}

}  // namespace
}  // namespace vmr

// The RPC transport as a user meets it: a node that stalls ends as a network failure within the
// configured time-outs, the `curl` child dies with `vmr`, and RPC addresses are shown redacted.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/loopback_peer.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

const std::string kSystemProgramText = "11111111111111111111111111111111";

// The node holds each request far longer than the 300 ms time-out: without it a call would wait
// for the default minute on each attempt.
TEST(RpcTransportCli, AStalledNodeIsANetworkFailureWithinTheTimeOut) {
  LoopbackPeer peer(PeerMode::Silent, static_cast<int>(kWorkCeiling.count()));
  const auto start = std::chrono::steady_clock::now();
  VmrRun r = run_vmr({"account", kSystemProgramText}, {{"VELMOR_RPC_URL", peer.url("/")},
                                                       {"VELMOR_RPC_TIMEOUT_MS", "300"},
                                                       {"VELMOR_RPC_CONNECT_TIMEOUT_MS", "300"}});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(r.err.ends_with("error.CurlFailed\nerror: RpcError\n")) << r.err;
  // Three time-outs (the waits between the attempts are scaled to nothing here).
  EXPECT_GE(took, std::chrono::milliseconds(3 * 300));
  EXPECT_LT(took, kEventCeiling);
  EXPECT_EQ(peer.connections(), 3);
}

TEST(RpcTransportCli, BadTimeOutValuesWarnAndKeepTheDefault) {
  VmrRun r = run_vmr({"--verbose", "account", kSystemProgramText},
                     {{"VELMOR_RPC_URL", "http://127.0.0.1:1/"}, {"VELMOR_RPC_TIMEOUT_MS", "2s"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  const std::string warning =
      "Warning: VELMOR_RPC_TIMEOUT_MS='2s' is not a positive whole number of milliseconds; "
      "using 60000\n";
  ASSERT_NE(r.err.find(warning), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << "warned more than once\n" << r.err;
}

TEST(RpcTransportCli, AddressesAreShownRedacted) {
  const std::string url = "http://user:pw@127.0.0.1:1/rpc?api-key=SECRET&x=1";
  const std::string shown = "http://***@127.0.0.1:1/rpc?***";
  VmrRun list = run_vmr({"--verbose", "pool", "list"}, {{"VELMOR_RPC_URL", url}});
  EXPECT_EQ(list.exit_code, 2);
  EXPECT_TRUE(list.err.starts_with("Fetching pools from " + shown + "...\n\n")) << list.err;
  EXPECT_NE(list.err.find("[RPC] → " + shown + "\n"), std::string::npos) << list.err;
  VmrRun show = run_vmr({"config", "show"}, {{"VELMOR_RPC_URL", url}});
  EXPECT_NE(show.err.find("RPC URL:      " + shown + "\n"), std::string::npos) << show.err;
  for (const VmrRun* r : {&list, &show}) {
    EXPECT_EQ(r->err.find("SECRET"), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find(":pw@"), std::string::npos) << r->err;
  }
}

// The common ways providers put a key in an endpoint, each where a command shows it: the RPC URL
// (its fetching line, the --verbose trace, the error when no node answers, `config show`), the
// tool server's endpoint, the launchpad chain's RPC URL and the relay in the terminal
// application's usage. None shows the key; each shows the redacted form.
TEST(RpcTransportCli, KeysInEndpointsAreNeverShown) {
  struct Form {
    std::string url;
    std::string shown;
    std::string key;
  };
  const Form forms[] = {
      {"http://127.0.0.1:1/v2/Xk3fP9qLm2Rt7Vw1Yz8B", "http://127.0.0.1:1/v2/***",
       "Xk3fP9qLm2Rt7Vw1Yz8B"},
      {"http://127.0.0.1:1/3f9c2a7b1e8d4c6f0a5b9e2d7c1f8a4b/", "http://127.0.0.1:1/***/",
       "3f9c2a7b1e8d4c6f"},
      {"http://127.0.0.1:1/?api-key=0f1e2d3c-4b5a-6978", "http://127.0.0.1:1/?***", "0f1e2d3c"},
      {"http://user:s3cretPw@127.0.0.1:1/", "http://***@127.0.0.1:1/", "s3cretPw"},
  };
  const std::string vp_id = "0x" + std::string(64, 'a');
  struct Shown {
    std::vector<std::string> args;
    std::string variable;              // the variable that names the endpoint
    std::vector<std::string> printed;  // each with "{url}" for the redacted URL
    std::map<std::string, std::string> env = {};
    bool websocket = false;  // the endpoint takes ws:// in place of http://
  };
  const std::vector<Shown> places = {
      {{"--verbose", "pool", "list"},
       "VELMOR_RPC_URL",
       {"Fetching pools from {url}...\n", "[RPC] → {url}\n",
        "Error: no answer from the RPC node at {url} (curl: (7) "}},
      {{"config", "show"}, "VELMOR_RPC_URL", {"RPC URL:      {url}\n"}},
      {{"mcp"},
       "VELMOR_DEVNET_RPC_URL",
       {"[MCP] Network: devnet ({url})\n", "[MCP] Server starting (endpoint: {url})\n"}},
      {{"rh", "info", vp_id}, "VELMOR_RH_RPC_URL", {"vpoolInfo failed: no answer from {url} ("}},
      {{"rh", "send", "1"},
       "VELMOR_RH_RPC_URL",
       {"rpc: {url}\n", "Could not fetch starting nonce: no answer from {url} ("},
       {{"RH_PRIVATE_KEY", std::string(63, '0') + "1"}}},
      {{"tui", "--help"}, "VELMOR_RELAY_URL", {"(default: {url})"}, {}, true},
  };
  for (const Form& form : forms) {
    for (const Shown& place : places) {
      SCOPED_TRACE(form.url + " " + place.args.back());
      const auto scheme = [&](std::string url) {
        return place.websocket ? "ws" + url.substr(4) : url;
      };
      std::map<std::string, std::string> env = place.env;
      env[place.variable] = scheme(form.url);
      const VmrRun r = run_vmr(place.args, env, std::string());
      std::vector<std::string> printed = place.printed;
      // A relay URL with user information is refused at start, shown as redacted.
      if (place.websocket && form.url.find('@') != std::string::npos) {
        printed = {
            "Error: Invalid board relay URL '{url}': the relay URL must not carry a user "
            "name or password\n"};
      }
      for (std::string part : printed) {
        part.replace(part.find("{url}"), 5, scheme(form.shown));
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
      }
      EXPECT_EQ(r.err.find(form.key), std::string::npos) << r.err;
    }
  }
}

// The fake curl of tests/support writes its pid and then hangs; `vmr` is killed outright, which
// leaves it no chance to clean up. The test process takes over orphans (child subreaper), so it
// sees how the fake curl ended.
TEST(RpcTransportCli, CurlDiesWithVmr) {
  const std::string dir = make_temp_dir();
  std::ofstream(dir + "/step1")
      << "echo $$ > \"$dir/pid1.tmp\"; mv \"$dir/pid1.tmp\" \"$dir/pid1\";"
         " exec sleep 30\n";
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  const std::vector<std::string> args = {vmr_binary(), "account", kSystemProgramText};
  std::vector<std::string> env = {
      "PATH=" + std::string(VMR_SOURCE_DIR) + "/tests/support/fake_curl:" + std::getenv("PATH"),
      "HOME=" + dir, "FAKE_CURL_DIR=" + dir, "VELMOR_RPC_URL=http://127.0.0.1:9/",
      "VELMOR_WAIT_SCALE=0"};
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::vector<char*> cargs, cenv;
  for (const auto& a : args) cargs.push_back(const_cast<char*>(a.c_str()));
  cargs.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t vmr = 0;
  ASSERT_EQ(::posix_spawn(&vmr, cargs[0], nullptr, nullptr, cargs.data(), cenv.data()), 0);

  pid_t curl = 0;
  for (int i = 0; i < 200 && curl == 0; ++i) {
    std::ifstream in(dir + "/pid1");
    if (!(in >> curl)) {
      curl = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ::kill(vmr, SIGKILL);
  ::waitpid(vmr, nullptr, 0);
  ASSERT_GT(curl, 0) << "the fake curl never started";

  int status = 0;
  pid_t reaped = 0;
  for (int i = 0; i < 100 && reaped == 0; ++i) {
    reaped = ::waitpid(curl, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  if (reaped == 0) {
    ::kill(curl, SIGKILL);
    ::waitpid(curl, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, curl) << "curl outlived vmr";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace vmr::testing

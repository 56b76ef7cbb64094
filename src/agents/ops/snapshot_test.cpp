// The fleet fetched from the service stand-in: each way it can fail is told apart by the flags.
#include "agents/ops/snapshot.hpp"

#include <gtest/gtest.h>

#include "core/service_endpoints.hpp"
#include "support/fake_curl_script.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr::ops {
namespace {

constexpr std::string_view kOpsKey = "velmor_sk_ops0123456789";

class OpsSnapshotTest : public ::testing::Test {
 protected:
  // One instance serves all tests, so recorded requests stay until reset() is called.
  testing::ServiceStandIn& service_ = testing::ServiceStandIn::instance();
  // Points the home directory at a fresh one, so that a key stored on the host cannot turn the
  // test without a key into one with a key.
  testing::ScopedEnv home_{"HOME", testing::make_temp_dir()};
  testing::ScopedEnv xdg_{"XDG_CONFIG_HOME", std::nullopt};

  // The stand-in's address (or `url`) and the API key `key`, when given.
  Settings settings(std::optional<std::string> key, std::string url = {}) const {
    Settings out;
    out.set(Setting::ServiceUrl, url.empty() ? service_.url() : url);
    if (key) out.set(Setting::ApiKey, *key);
    return out;
  }
};

TEST_F(OpsSnapshotTest, NoKeyMakesNoRequest) {
  const OpsSnapshot s = ops_fetch_snapshot(settings(std::nullopt));
  EXPECT_FALSE(s.reached);
  EXPECT_FALSE(s.key_accepted);
  EXPECT_TRUE(s.agents.empty());
  EXPECT_TRUE(service_.requests().empty());
}

// Runs the whole fetch against scripted replies and checks flags, agent count and the header sent.
// The status is judged before the body: the 401 reply lists an agent that must not appear, and the
// 500 reply carries the authentication phrase yet counts as a failed request, not as a refused
// key.
TEST_F(OpsSnapshotTest, RepliesAndTheirFlags) {
  const Settings with_key = settings(std::string(kOpsKey));
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool reached, accepted;
    size_t agents;
  };
  const std::vector<Case> cases = {
      {"401", 401, R"({"agents":[{"wallet":"W"}]})", false, true, 0},
      {"500", 500, "authenticated session required", false, true, 0},
      {"auth demanded", 200, R"({"error":"authenticated session required"})", true, false, 0},
      {"empty list", 200, R"({"agents":[]})", true, true, 0},
      {"no agents key", 200, R"({"owner":"x"})", true, true, 0},
      {"empty body", 200, "", false, true, 0},
      {"two agents", 200,
       R"({"agents":[{"wallet":"W1","status":"running","config":{"name":"a"}},)"
       R"({"wallet":"W2","status":"paused","config":{"name":"b"}}]})",
       true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the requests of earlier cases would add up and the check for exactly one
    // request would fail from the second case on.
    service_.reset();
    service_.script({.method = "GET",
                     .path = std::string(kServiceAgentsPath),
                     .status = c.status,
                     .body = c.body});
    const OpsSnapshot s = ops_fetch_snapshot(with_key);
    EXPECT_EQ(s.reached, c.reached);
    EXPECT_EQ(s.key_accepted, c.accepted);
    EXPECT_EQ(s.agents.size(), c.agents);
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers["authorization"], "Bearer " + std::string(kOpsKey));
  }
  const OpsSnapshot s = ops_snapshot_from_body(
      R"({"agents":[{"wallet":"W1","config":{"name":"a"}},{"wallet":"W2","config":{"name":"b"}}]})");
  ASSERT_EQ(s.agents.size(), 2u);
  EXPECT_EQ(s.agents[1].name, "b");
}

TEST_F(OpsSnapshotTest, UnreachableServiceAndOversizedKey) {
  // A loopback port on which normally nothing listens, so the connection is refused at once
  // instead of running into the 15 second timeout.
  const std::string down = "http://127.0.0.1:1";
  {
    const OpsSnapshot s = ops_fetch_snapshot(settings(std::string(kOpsKey), down));
    EXPECT_FALSE(s.reached);
    EXPECT_TRUE(s.key_accepted);
  }
  {
    // "Authorization: Bearer " and the key past 256 bytes: no request.
    const OpsSnapshot s = ops_fetch_snapshot(settings(std::string(300, 'k'), down));
    EXPECT_FALSE(s.reached);
    // The flag stays true although nothing was sent: it tells this case apart from a missing key,
    // which would lead the user to log in again.
    EXPECT_TRUE(s.key_accepted);
  }
}

// The key reaches curl on its standard input, never on its command line.
TEST_F(OpsSnapshotTest, TheKeyIsInNoArgumentList) {
  testing::FakeCurlScript fake;
  // Prints the JSON body, a line feed and the status 200, the form in which the fetch reads curl's
  // output.
  fake.script({"printf '%s\\n200' '{\"agents\":[{\"wallet\":\"W\"}]}'"});
  OpsSnapshot s;
  {
    // The changed PATH lasts only for this block, so the fake program is found during the fetch
    // and the checks below run with the old value. That is why `s` is declared outside.
    testing::ScopedEnv path("PATH", fake.path());
    s = ops_fetch_snapshot(settings(std::string(kOpsKey)));
  }
  EXPECT_EQ(s.agents.size(), 1u);
  EXPECT_EQ(fake.file("args1").find(kOpsKey), std::string::npos);
  // The header must show up in the input of the same first call, which proves that the key was
  // sent at all and not merely left out of the arguments.
  EXPECT_NE(fake.file("stdin1").find("header = \"Authorization: Bearer " + std::string(kOpsKey)),
            std::string::npos);
}

TEST(OpsSnapshotTotals, SumsAndWrap) {
  OpsSnapshot s;
  s.agents.resize(2);
  s.agents[0].pnl = 0.25;
  s.agents[1].pnl = -0.75;
  // The largest 32-bit count plus 2 wraps around to 1. The profits above are exact binary
  // fractions, so their sum can be compared with == and needs no tolerance.
  s.agents[0].trades = 4'294'967'295u;
  s.agents[1].trades = 2;
  EXPECT_EQ(ops_total_pnl(s), -0.5);
  EXPECT_EQ(ops_total_trades(s), 1u);
}

}  // namespace
}  // namespace vmr::ops

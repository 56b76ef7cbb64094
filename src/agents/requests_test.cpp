// The requests of the agents' commands start from the settings handed to them: their connect
// time-out (where they set none of their own) and their file of trusted authorities reach curl
// whatever the process's own settings say.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "agents/agent/api_key.hpp"
#include "agents/agent/mcp_client.hpp"
#include "agents/agent/router_loop.hpp"
#include "agents/agent/router_test_fixture.hpp"
#include "agents/ops/local_agents.hpp"
#include "agents/ops/snapshot.hpp"
#include "support/captured_stdout.hpp"
#include "support/fake_curl_script.hpp"
#include "support/keypair_files.hpp"

namespace vmr::agent {
namespace {

class AgentRequests : public AgentRunTest {};

TEST_F(AgentRequests, TakeTheirTimeOutAndAuthoritiesFromTheSettingsGiven) {
  // Values that no default has; nobody listens at the addresses, the fake curl answers.
  const std::string nowhere = "http://127.0.0.1:9";
  const Settings settings = Settings()
                                .set(Setting::ServiceUrl, nowhere)
                                .set(Setting::MireltaUrl, nowhere)
                                .set(Setting::ApiKey, "velmor_sk_requests")
                                .set(Setting::RpcConnectTimeoutMs, "4321")
                                .set(Setting::CaFile, "/etc/vmr-test/authorities.pem");
  const testing::KeypairFile identity = testing::write_keypair_file(workdir_, 7);
  struct Case {
    const char* name;
    std::string body;  // the reply's, with the status 200
    bool own_connect;  // the call bounds its connection itself
    std::function<void()> request;
  };
  const Case cases[] = {
      {"the router", router_answer("ok"), false,
       [&] {
         (void)agent_run_default(run_context(settings), "velmor_sk_requests", "t", std::nullopt,
                                 false, false, false);
       }},
      {"the signup", R"({"key":"velmor_sk_issued"})", false,
       [&] { (void)agent_create_account(run_context(settings), identity.path); }},
      {"the fleet", R"({"agents":[]})", false, [&] { (void)ops::ops_fetch_snapshot(settings); }},
      {"the registry frame", "[]", false,
       [&] {
         const testing::CapturedStdout out;
         (void)ops::ops_registry_view(run_context(settings), 80);
       }},
      {"an MCP call", R"({"result":{"content":[{"text":"done"}]}})", true,
       [&] { (void)mcp_call_tool(settings, std::nullopt, nowhere + "/mcp", "t", "{}"); }},
  };
  testing::FakeCurlScript curl;
  const testing::ScopedEnv path("PATH", testing::FakeCurlScript::path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    curl.fresh();
    curl.script({"printf '%s\\n200' '" + c.body + "'"});
    err_.text.clear();
    c.request();
    ASSERT_EQ(curl.file("count"), "1\n") << err_.text;
    const std::string config = curl.file("stdin1");
    EXPECT_EQ(config.find("connect-timeout = 4.321\n") != std::string::npos, !c.own_connect)
        << config;
    EXPECT_NE(config.find("cacert = \"/etc/vmr-test/authorities.pem\"\n"), std::string::npos)
        << config;
  }
}

}  // namespace
}  // namespace vmr::agent

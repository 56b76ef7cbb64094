// The requests of the agents' commands start from the settings handed to them: their connect
// time-out (where they set none of their own) and their file of trusted authorities reach curl
// whatever the process's own settings say.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agents/agent/api_key.hpp"
#include "agents/agent/mcp_client.hpp"
#include "agents/agent/router_loop.hpp"
#include "agents/agent/router_test_fixture.hpp"
#include "agents/ops/local_agents.hpp"
#include "agents/ops/snapshot.hpp"
#include "support/captured_stdout.hpp"
#include "support/keypair_files.hpp"
#include "support/request_settings_check.hpp"

namespace vmr::agent {
namespace {

class AgentRequests : public AgentRunTest {};

TEST_F(AgentRequests, TakeTheirTimeOutAndAuthoritiesFromTheSettingsGiven) {
  // Nobody listens at the addresses; the scripted curl answers.
  const std::string nowhere = "http://127.0.0.1:9";
  const Settings settings =
      testing::with_request_bounds(Settings()
                                       .set(Setting::ServiceUrl, nowhere)
                                       .set(Setting::MireltaUrl, nowhere)
                                       .set(Setting::ApiKey, "velmor_sk_requests"));
  const testing::KeypairFile identity = testing::write_keypair_file(workdir_, 7);
  const testing::RequestCase cases[] = {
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
  testing::expect_requests_follow_the_settings(cases);
}

}  // namespace
}  // namespace vmr::agent

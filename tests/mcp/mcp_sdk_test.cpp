// The official MCP TypeScript client against `vmr mcp -n localhost`: it connects, lists the tools,
// pings and calls the general tools, which read the local node. The server's localhost network is
// fixed to 127.0.0.1:8899, so the node listens there (these tests hold the port's lock).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "support/child_server.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

constexpr int kFixedLocalhostPort = 8899;

TEST(McpSdkClient, ConnectsListsPingsAndCallsTheGeneralTools) {
  const std::string dir = make_temp_dir();
  ChildServerOptions node;
  node.argv = node_script_argv(
      "node.mjs", {"--port", std::to_string(kFixedLocalhostPort), "--ready-file", dir + "/ready"});
  node.ready_file = dir + "/ready";
  ChildServer local_node(node);
  ASSERT_EQ(local_node.port(), kFixedLocalhostPort);

  ChildOptions options;
  options.env.emplace();
  const char* path = std::getenv("PATH");
  options.env->push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  options.env->push_back("HOME=" + dir);
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    options.env->push_back(std::string("ASAN_OPTIONS=") + asan);
  }
  const std::vector<std::string> argv = {
      "node", std::string(VMR_SOURCE_DIR) + "/tests/mcp/sdk_client.mjs", vmr_binary()};
  auto run = run_child(argv, options);
  ASSERT_TRUE(run.has_value()) << error_name(run.error());
  EXPECT_TRUE(run->exited_ok()) << run->out << run->err;
  EXPECT_NE(run->out.find("\n11 passed, 0 failed\n"), std::string::npos) << run->out << run->err;
}

}  // namespace
}  // namespace vmr::testing

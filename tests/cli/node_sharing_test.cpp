// The cases of a test binary share one local node per process, reset at each case's first use of
// it. These two cases would see each other's account, airdrop, request log, advanced blocks and
// pending fault if that reset were missing, so each passes only on a node as fresh as a process of
// its own would start; CTest also runs them shuffled and repeated.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/local_node.hpp"
#include "support/loopback_http.hpp"

namespace vmr::testing {
namespace {

// An address both cases use.
constexpr const char* kShared = "Fg6PaFpoGXkYsidMpWTK6W2BeZ7FEfcYkg476zPFsLnS";

nlohmann::json rpc(LocalNode& node, const std::string& method, const nlohmann::json& params) {
  const nlohmann::json request = {
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
  LoopbackHttpReply reply = loopback_http(node.port(), "POST", "/", request.dump());
  EXPECT_EQ(reply.status, 200) << reply.body;
  return nlohmann::json::parse(reply.body, nullptr, false);
}

uint64_t balance(LocalNode& node) {
  return rpc(node, "getBalance", {kShared})["result"]["value"].get<uint64_t>();
}

uint64_t block_height(LocalNode& node) {
  return rpc(node, "getBlockHeight", nlohmann::json::array())["result"].get<uint64_t>();
}

// What each case does to the shared node, checking first that nothing of the other case is left.
void use_the_node_alone() {
  LocalNode& node = LocalNode::instance();
  EXPECT_TRUE(node.requests().empty()) << "the request log of an earlier case is still there";
  // A fault left pending by an earlier case would turn this read into an HTTP 500.
  EXPECT_EQ(balance(node), 0u) << "an airdrop of an earlier case is still there";
  const uint64_t start_height = block_height(node);
  EXPECT_LT(start_height, 10u) << "blocks advanced by an earlier case are still there";

  node.admin("airdrop", std::string(R"({"address":")") + kShared + R"(","lamports":1000000000})");
  EXPECT_EQ(balance(node), 1'000'000'000u);
  node.admin("advance", R"({"blocks":50})");
  EXPECT_GE(block_height(node), start_height + 50);
  EXPECT_EQ(node.requests().size(), 4u);
  // Left pending for whichever case runs next.
  node.admin("faults", R"({"method":"getBalance","count":5,"status":500,"body":"down"})");
}

TEST(NodeSharing, FirstCaseSeesAFreshNode) { use_the_node_alone(); }

TEST(NodeSharing, SecondCaseSeesAFreshNodeToo) { use_the_node_alone(); }

}  // namespace
}  // namespace vmr::testing

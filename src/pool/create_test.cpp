// The creation steps against the local node, with time that moves only when the code sleeps: the
// createpool pre-flight retries per failure kind, and the N-token set-up giving up on a pool that
// never becomes readable.
#include "pool/create.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <span>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_setup.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_log.hpp"

namespace vmr {
namespace {

using testing::LocalNode;

class CreationStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.reset();
    set_stderr_capture(&err_);
    std::array<uint8_t, 32> seed{};
    seed.fill(0x3C);
    auto kp = keypair_from_seed(seed);
    payer_ = Signer{*kp, kp->public_key};
    node_.admin("airdrop",
                R"({"address":")" + to_base58(payer_.pubkey) + R"(","lamports":5000000000})");
  }
  void TearDown() override { set_stderr_capture(nullptr); }
  // A client of the node whose waits (the steps' own and the send engine's) are counted, not
  // waited.
  RpcClient client() {
    RpcClient c{node_.url()};
    c.seams.sleeper = [this](uint64_t ms) { slept_ += ms; };
    return c;
  }

  LocalNode& node_ = LocalNode::instance();
  Signer payer_;
  uint64_t slept_ = 0;
  std::string err_;
};

TEST_F(CreationStepsTest, CreatePoolRetriesOnlyRacedPreflights) {
  struct Case {
    std::string name;
    std::string admin_path, admin_body;
    size_t sends;  // attempts the node saw (one pre-flight each)
    SendFailureKind kind;
  };
  const std::vector<Case> cases = {
      // The pre-flight fails at transaction level (the payer is not funded yet, as on a node
      // that lags behind): kind simulation, 8 retries.
      {"payer unknown at pre-flight", "", "", 9, SendFailureKind::simulation},
      // The pre-flight fails inside the program: kind preflight_program, 2 retries.
      {"program fails at pre-flight", "program-error", R"({"code":6003,"count":50})", 3,
       SendFailureKind::preflight_program},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    if (!c.admin_path.empty()) {
      node_.admin("airdrop",
                  R"({"address":")" + to_base58(payer_.pubkey) + R"(","lamports":5000000000})");
      node_.admin(c.admin_path, c.admin_body);
    }
    err_.clear();
    slept_ = 0;
    Instruction ix;
    build_create_pool_ix(ix, default_program_id(), testing::fixture_key(0x11),
                         testing::fixture_key(0x12), testing::fixture_key(0x13), payer_.pubkey,
                         kSystemProgramId, 1, 255);
    SendResult r = send_create_pool_with_retries(client(), ix, payer_);
    EXPECT_EQ(r.tag, SendResult::Tag::failed);
    EXPECT_EQ(r.kind, c.kind);
    size_t retry_lines = 0;
    for (size_t at = 0;
         (at = err_.find("  pre-flight raced (RPC lag) — retry ", at)) != std::string::npos; ++at) {
      ++retry_lines;
    }
    EXPECT_EQ(retry_lines, c.sends - 1);
    EXPECT_NE(err_.find("retry " + std::to_string(c.sends - 1) + "/8 after wait...\n"),
              std::string::npos);
    EXPECT_GE(slept_, 2000 * (c.sends - 1));
    const auto requests = nlohmann::json::parse(node_.log())["requests"];
    size_t simulations = 0;
    for (const auto& body : requests) {
      if (body.get<std::string>().find("\"simulateTransaction\"") != std::string::npos) {
        ++simulations;
      }
    }
    EXPECT_EQ(simulations, c.sends);
  }
}

TEST_F(CreationStepsTest, SetupGivesUpOnAnUnreadablePool) {
  const Pubkey mints[] = {testing::fixture_key(0x21), testing::fixture_key(0x22)};
  auto r =
      pool_setup_vaults(client(), default_program_id(), payer_, testing::fixture_key(0x30), mints);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::ConfirmationTimeout);
  EXPECT_EQ(err_,
            "Pool account not readable after createpn confirmation. The pool exists but has no "
            "vaults.\n");
  EXPECT_EQ(slept_, 40u * 500u);
  EXPECT_TRUE(testing::parse_node_log(node_.log()).empty());
}

// A new account's key comes from the client's random source: the one a test sets, else the
// system's.
TEST(FreshKeypair, DrawsFromTheSeamsRandomSource) {
  Seams seams;
  seams.random = [](std::span<uint8_t> out) { std::ranges::fill(out, uint8_t{0x5A}); };
  std::array<uint8_t, 32> seed{};
  seed.fill(0x5A);
  auto drawn = fresh_keypair(seams);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->public_key, keypair_from_seed(seed)->public_key);

  auto first = fresh_keypair(Seams{});
  auto second = fresh_keypair(Seams{});
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(first->public_key, second->public_key);
}

}  // namespace
}  // namespace vmr

// `governance propose` run in-process with the clock fixed, so the proposal address and the whole
// instruction are known in advance: the worked example's bytes, sent to the local node.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "protocol/protocol.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/scoped_env.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Goes through run_gov_command, so the subcommand word, the option scan, the pool read, the
// address and the sending are covered together.
TEST(GovPropose, TheClockGivesTheAddressAndTheCreationTime) {
  LocalNode& node = LocalNode::instance();
  // The node is one shared instance. It is cleared first because the check below counts exactly
  // two instructions in its log.
  node.reset();
  const Pubkey program = default_program_id();
  const Pubkey pool = fixture_key(0x91);
  node.admin("accounts",
             node_accounts_json({node_account_json(pool, program, pool_account({}).bytes())}));

  // A fixed seed gives the same signer on every run.
  std::array<uint8_t, 32> seed{};
  seed.fill(0x43);
  const Keypair kp = *keypair_from_seed(seed);
  const std::string path = make_temp_dir() + "/id.json";
  std::string json = "[";
  for (uint8_t b : kp.secret) json += std::to_string(b) + ",";
  // The loop leaves a comma after the last number; overwriting it closes the array, turning
  // "[1,2," into "[1,2]".
  json.back() = ']';
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(json.c_str(), f);
  std::fclose(f);
  node.admin("airdrop", R"({"address":")" + b58(kp.public_key) + R"(","lamports":1000000000})");

  // The 999 milliseconds put the clock at the very end of the second: the time must be cut down to
  // 1,700,000,000, and rounding would give 1,700,000,001 and another address.
  const Context ctx = with_still_time(command_context(node.url(), path), 1'700'000'000'999);

  const std::string_view first[] = {"propose", std::string_view(), "--type", "1", "--value", "20"};
  const std::string pool_text = b58(pool);
  std::vector<std::string_view> words(std::begin(first), std::end(first));
  // The words are views, so the pool's text lives in a named string that outlasts both runs.
  words[1] = pool_text;
  {
    CapturedStderr err;
    EXPECT_TRUE(run_gov_command(ctx, words).has_value()) << err.text;
  }
  // Within the same second a second proposal derives the same address.
  {
    CapturedStderr err;
    // Word 5 is the value. Changing 20 to 21 tells the two instructions apart although their
    // address is the same.
    words[5] = "21";
    EXPECT_TRUE(run_gov_command(ctx, words).has_value()) << err.text;
  }

  const uint8_t time[] = {0x00, 0xF1, 0x53, 0x65, 0, 0, 0, 0};  // 1,700,000,000
  const PdaSeed seeds[] = {PdaSeed::text("proposal"), PdaSeed::key(pool), PdaSeed::bytes(time)};
  const auto address = find_program_address(seeds, program);
  ASSERT_TRUE(address.has_value());
  const auto sent = landed_instructions(node.log(), true);
  ASSERT_EQ(sent.size(), 2u);
  // The value expected is 20 + i, so the log must hold the run with 20 before the one with 21. The
  // remaining bytes, creation time and bump included, are the same in both.
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].accounts[0].pubkey, b58(address->address));
    EXPECT_EQ(sent[i].data,
              "00706f7270766f67"
              "01"
              "00000000000000" +
                  le_hex(20 + i) + std::string(128, '0') + "00f1536500000000" +
                  le_hex(address->bump, 1) + "00c8280000000000");
  }
}

}  // namespace
}  // namespace vmr::testing

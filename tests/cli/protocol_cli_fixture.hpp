// For the end-to-end tests of a protocol family whose commands send one instruction each: runs
// `vmr --rpc-url <node> <family word> ...` with the fixture's signer and reads back the protocol
// instructions the node was handed, with their account flags.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "support/node_log.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {

class ProtocolCliFixture : public PoolTradeFixture {
 protected:
  // The protocol instructions of every transaction of `kind` ("send" or "simulate"), in order;
  // every send must have landed.
  std::vector<LoggedInstruction> protocol_ixs(std::string_view kind) {
    std::vector<LoggedInstruction> out;
    for (const auto& tx : parse_node_log(node_.log())) {
      if (tx.kind != kind) continue;
      if (kind == "send") {
        EXPECT_TRUE(tx.landed);
      }
      for (const auto& ix : tx.instructions) {
        if (ix.protocol) out.push_back(ix);
      }
    }
    return out;
  }

  // `dry_words` simulate the instruction (`accounts`, `data`) and send nothing, printing
  // `dry_preview`; then `words` send it once, landed, printing `sent_preview` and no "DRY RUN".
  void expect_dry_run_then_send(const std::string& word, const std::vector<std::string>& dry_words,
                                const std::vector<std::string>& words,
                                const std::vector<LoggedAccount>& accounts, std::string_view data,
                                const std::string& dry_preview, const std::string& sent_preview) {
    VmrRun dry = run_family(word, dry_words);
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_NE(dry.err.find(dry_preview), std::string::npos) << dry.err;
    EXPECT_NE(dry.err.find("\nTransaction would succeed. Remove --dry-run to execute.\n"),
              std::string::npos)
        << dry.err;
    EXPECT_TRUE(protocol_ixs("send").empty());
    const auto simulated = protocol_ixs("simulate");
    ASSERT_EQ(simulated.size(), 1u);
    EXPECT_EQ(simulated[0].accounts, accounts);
    EXPECT_EQ(simulated[0].data, data);

    VmrRun sent = run_family(word, words);
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_NE(sent.err.find(sent_preview), std::string::npos) << sent.err;
    EXPECT_EQ(sent.err.find("DRY RUN"), std::string::npos);
    const auto landed = protocol_ixs("send");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].program, program);
    EXPECT_EQ(landed[0].accounts, accounts);
    EXPECT_EQ(landed[0].data, data);
  }
};

}  // namespace vmr::testing

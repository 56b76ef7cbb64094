/*
 * Checks the parts of a sending session that need no node: finding and loading the signer, turning
 * flags into send options, and reporting a finished result. The signer tests go through a real
 * file in a temporary directory and compare the printed refusal as well as the returned error. The
 * report test feeds ready-made results to report_send, so no transaction is built or sent.
 */
#include "core/send_session.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/next_steps.hpp"
#include "support/captured_stderr.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;

// Wordings carry their texts as data: the placeholders are filled, the result is the wording's.
TEST(SendSession, SignerWordingFillsItsPlaceholders) {
  const std::string dir = testing::make_temp_dir();
  const std::string bad = dir + "/bad.json";
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // loader opens it. Three numbers are too few for a key, which gives InvalidKeyLength.
  std::ofstream(bad) << "[1,2,3]";
  // FileNotFound differs from the loader's own InvalidKeyLength, which shows that the returned
  // error comes from the wording. "{other}" is no known placeholder and must be printed unchanged.
  const SignerWording creation{
      .no_keypair = "Error: none named\n",
      .load_failed = "Error: Failed to load keypair from '{path}' ({error}) {other}\n",
      .load_failed_result = Error::FileNotFound,
  };
  {
    CapturedStderr err;
    EXPECT_EQ(named_signer_path(SendFlags{}, Config{}, creation).error(), Error::InvalidArgument);
    EXPECT_EQ(err.text, "Error: none named\n");
  }
  {
    CapturedStderr err;
    Config configured;
    configured.keypair_path = bad;
    EXPECT_EQ(load_signer(SendFlags{}, configured, creation).error(), Error::FileNotFound);
    EXPECT_EQ(err.text, "Error: Failed to load keypair from '" + bad +
                            "' (error.InvalidKeyLength) {other}\n");
  }
  {
    CapturedStderr err;
    // Here the path comes from the flag, and the empty braces select the default wording, which
    // shows the error's name but not the path.
    EXPECT_EQ(load_signer(SendFlags{.keypair_path = bad}, Config{}, {}).error(),
              Error::InvalidArgument);
    EXPECT_EQ(err.text, "Error: Failed to load keypair: error.InvalidKeyLength\n");
  }
}

TEST(SendSession, SendOptionsFollowTheFlags) {
  const SendOptions plain = send_options_for(SendFlags{}, 123);
  EXPECT_FALSE(plain.has_priority_fee);
  EXPECT_EQ(plain.priority_fee, 0u);
  EXPECT_EQ(plain.compute_unit_limit, 123u);
  EXPECT_EQ(plain.confirm_timeout_ms, 30000u);
  EXPECT_FALSE(plain.simulate_only);
  EXPECT_FALSE(plain.skip_confirm);
  EXPECT_EQ(plain.max_attempts, 3);
  EXPECT_FALSE(plain.skip_preflight);

  // A fee of 0 that was given must stay distinguishable from no fee: the amount is 0 in both, and
  // only has_priority_fee differs.
  const SendOptions feed = send_options_for(SendFlags{.priority_fee = 0, .dry_run = true}, 7);
  EXPECT_TRUE(feed.has_priority_fee);
  EXPECT_EQ(feed.priority_fee, 0u);
  EXPECT_TRUE(feed.simulate_only);
  EXPECT_EQ(send_options_for(SendFlags{.priority_fee = 5000}, 7).priority_fee, 5000u);
}

TEST(SendSession, ReportPrintsNextStepsOnlyOnSuccess) {
  struct Case {
    std::string name;
    SendResult result;
    std::optional<uint8_t> action;
    std::optional<Error> error;
    bool hint;
  };
  // The failing cases carry an action too, so a missing hint there is due to the error and not to
  // an empty `next`.
  const std::vector<Case> cases = {
      {"dry run that would succeed", SendResult::simulated(1234, {}, true), 3, std::nullopt, true},
      {"dry run that would fail", SendResult::simulated(1234, {}, false), 3,
       Error::SimulationFailed, false},
      {"failed send", SendResult::failed("boom", SendFailureKind::on_chain), 3,
       Error::TransactionFailed, false},
      {"success without a hint", SendResult::simulated(1, {}, true), std::nullopt, std::nullopt,
       false},
  };
  // The session is put together by hand, without open_send_session, since report_send uses only
  // the client's settings and the network name from it.
  SendSession session{.config = Config{}, .signer = {}, .client = RpcClient{""}, .flags = {}};
  session.config.network = "localhost";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStderr err;
    std::optional<NextSteps> next;
    if (c.action) next = next_steps_with(*c.action, kSlotPool, "POOLTEXT");
    auto r = report_send(session, c.result, next);
    EXPECT_EQ(r.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error);
    }
    EXPECT_EQ(err.text.find("Next steps:") != std::string::npos, c.hint) << err.text;
    EXPECT_EQ(err.text.find("vmr pool show POOLTEXT") != std::string::npos, c.hint) << err.text;
  }
}

}  // namespace
}  // namespace vmr

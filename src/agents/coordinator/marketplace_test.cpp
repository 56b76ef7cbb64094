// The marketplace: its health classification, its reports, and every word run_market in process,
// with each line that tells of a payment, settlement, refund, message or on-chain action saying
// that it was simulated.
#include "agents/coordinator/marketplace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/scoped_env.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;

// Spelled out again instead of using kSimulatedNote, so that a change to the constant's wording
// makes these tests fail.
constexpr std::string_view kSim = " (simulated — nothing was sent)";

// Runs with `settings` (by default every setting's default), never the environment's.
CommandResult run_market(std::vector<std::string_view> words, const Settings& settings = {}) {
  // The first word is the subcommand, so these tests go through the dispatcher as well as the
  // command behind it. An empty list is valid too and asks for the usage text.
  return run_marketplace_command(testing::command_context_with(settings), words);
}

// Replaces only the two rates in a copy of the built-in figures. The counts stay at 47, 38, 5 and
// 2, so reports made from different rates share the same offers line.
MarketplaceStats with_rates(double settlement, double dispute) {
  MarketplaceStats stats = kMarketplaceStats;
  stats.settlement_rate = settlement;
  stats.dispute_rate = dispute;
  return stats;
}

// Each of the four limits is tried with a value exactly on it and one just past it: 0.70 and 0.69,
// 0.85 and 0.84, 0.05 and 0.051, 0.1 and 0.11. The last case passes both Critical limits at once.
TEST(MarketplaceHealth, Classification) {
  struct Case {
    double settlement, dispute;
    MarketplaceHealth want;
  };
  // Values on a limit are dependable although they are doubles: they are the same literals as in
  // the classifier and no arithmetic is done on them before the comparison.
  const Case cases[] = {
      {0.88, 0.05, MarketplaceHealth::Healthy},  // the built-in figures: 0.05 is not above 0.05
      {0.69, 0.0, MarketplaceHealth::Critical},  {0.70, 0.0, MarketplaceHealth::Degraded},
      {0.84, 0.01, MarketplaceHealth::Degraded}, {0.85, 0.01, MarketplaceHealth::Healthy},
      {0.9, 0.051, MarketplaceHealth::Degraded}, {0.9, 0.1, MarketplaceHealth::Degraded},
      {0.99, 0.11, MarketplaceHealth::Critical}, {0.5, 0.11, MarketplaceHealth::Critical},
  };
  for (const Case& c : cases) {
    // Adds the two rates to a failure message, which would otherwise not tell which row of the
    // table failed.
    SCOPED_TRACE(::testing::Message() << c.settlement << " / " << c.dispute);
    EXPECT_EQ(marketplace_classify_health(with_rates(c.settlement, c.dispute)), c.want);
  }
}

TEST(MarketplaceHealth, Reports) {
  // The part that both status reports below have in common. It stops right before the settlement
  // percentage, the first figure that differs between them.
  const std::string figures =
      "  Offers: 47 open, 38 settled, 5 refunded, 2 disputed\n"
      "  Settlement rate: ";
  // Compares the whole text, so spacing, line order and the single decimal of each percentage are
  // all fixed by this test.
  EXPECT_EQ(marketplace_status_text(kMarketplaceStats),
            "Marketplace Health:\n"
            "  Status: .Healthy\n" +
                figures +
                "88.0%\n"
                "  Dispute rate: 5.0%\n"
                "  Avg seller rating: 85.4%\n"
                "  Sellers below threshold: 2\n");
  // Changes the rates only: the grade and the two percentages move, while the rating of 85.4 and
  // the count of 2 stay, because they do not come from the stats.
  EXPECT_EQ(marketplace_status_text(with_rates(0.8, 0.02)),
            "Marketplace Health:\n"
            "  Status: .Degraded\n" +
                figures +
                "80.0%\n"
                "  Dispute rate: 2.0%\n"
                "  Avg seller rating: 85.4%\n"
                "  Sellers below threshold: 2\n");
  EXPECT_EQ(marketplace_health_text(with_rates(0.8, 0.02)),
            "✓ Marketplace Health Check:\n"
            "  Status: 🟡 Degraded\n"
            "  Settlement Rate: 80.0%\n"
            "  Dispute Rate: 2.0%\n"
            "  Avg Seller Rating: 85.4%\n"
            "  ✓ All thresholds within normal range\n");
  // Both rates are past a Critical limit, 0.6 being below 0.7 and 0.125 above 0.1. The second also
  // shows a fraction surviving the conversion, as 12.5%.
  EXPECT_EQ(marketplace_health_text(with_rates(0.6, 0.125)),
            "✓ Marketplace Health Check:\n"
            "  Status: 🔴 Critical\n"
            "  Settlement Rate: 60.0%\n"
            "  Dispute Rate: 12.5%\n"
            "  Avg Seller Rating: 85.4%\n"
            "  ⚠️  Circuit breaker ACTIVE — marketplace paused\n");
}

// Runs each row through the dispatcher and compares both its result and everything it wrote to
// standard error. A new subcommand needs its rows here: one with a word too few if it takes any,
// and one that succeeds.
TEST(MarketplaceCommand, EveryWord) {
  // The line that buy-offer, settle and auto-refund print for the typed id. The post-offer row
  // does not use it, as that command prints an id of its own.
  const std::string id = "  Offer ID: offer-7\n";
  // An empty result stands for success. The text is the complete expected output, so an empty one
  // demands that the command print nothing.
  struct Case {
    std::vector<std::string_view> words;
    CommandResult result;
    std::string text;
  };
  // Commands that take words have a row that is one short, expecting the usage line and
  // InvalidArgs. The "12x" rows expect InvalidCharacter with no output, which proves that the
  // price is parsed before anything is announced. The two receive-seed successes lie on either
  // side of the 32-character cut: 64 digits come back as 32, and four come back unchanged.
  const Case cases[] = {
      {{"discover"},
       {},
       "✓ Memory marketplace discovered:\n"
       "  Program ID: MemoryMarketP1aceho1der11111111111111111111\n"},
      {{"list"}, {}, "No open offers in marketplace\n"},
      {{"post-offer", "memory", "250"},
       fail(Error::InvalidArgs),
       "Usage: vmr marketplace post-offer <memory> <price> <seed>\n"},
      {{"post-offer", "memory", "250", "seed"},
       {},
       "✓ Memory offered:" + std::string(kSim) +
           "\n"
           "  Offer ID: offer_id_placeholder\n"
           "  Price: 250 lamports\n"},
      {{"post-offer", "memory", "12x", "seed"}, fail(Error::InvalidCharacter), ""},
      {{"buy-offer"}, fail(Error::InvalidArgs), "Usage: vmr marketplace buy-offer <offer-id>\n"},
      {{"buy-offer", "offer-7"},
       {},
       "✓ Memory purchased:" + std::string(kSim) + "\n" + id +
           "  Ciphertext (encrypted, requires seed to decrypt): ciphertext_from_offer\n"},
      {{"settle", "offer-7"},
       fail(Error::InvalidArgs),
       "Usage: vmr marketplace settle <offer-id> <price>\n"},
      {{"settle", "offer-7", "12x"}, fail(Error::InvalidCharacter), ""},
      {{"settle", "offer-7", "900"},
       {},
       "✓ Settlement executed:" + std::string(kSim) + "\n" + id +
           "  Payment: 900 lamports → seller" + std::string(kSim) + "\n"},
      {{"send-seed", "buyer", "aa"},
       fail(Error::InvalidArgs),
       "Usage: vmr marketplace send-seed <buyer_pubkey_base58> <seed_hex> <seller_seed_hex>\n"},
      {{"send-seed", "BuyerKey", "aa", "bb"},
       {},
       "✓ Seed sent to BuyerKey via encrypted Vmrchan DM" + std::string(kSim) +
           "\n"
           "  TTL: 1 hour (self-destructs after)\n"},
      {{"receive-seed", "00ff"},
       fail(Error::InvalidArgs),
       "Usage: vmr marketplace receive-seed <encrypted_msg_hex> <buyer_seed_hex>\n"},
      {{"receive-seed",
        std::string_view("0123456789abcdef0123456789abcdef"
                         "fedcba9876543210fedcba9876543210"),
        "bb"},
       {},
       "✓ Seed received and decrypted" + std::string(kSim) +
           "\n"
           "  Sender used X3DH encryption (forward secrecy + deniability)\n"
           "  Seed (hex): 0123456789abcdef0123456789abcdef\n"},
      {{"receive-seed", "00ff", "bb"},
       {},
       "✓ Seed received and decrypted" + std::string(kSim) +
           "\n"
           "  Sender used X3DH encryption (forward secrecy + deniability)\n"
           "  Seed (hex): 00ff\n"},
      {{"marketplace-status"}, {}, marketplace_status_text(kMarketplaceStats)},
      {{"marketplace-health"},
       {},
       "✓ Marketplace Health Check:\n"
       "  Status: 🟢 Healthy\n"
       "  Settlement Rate: 88.0%\n"
       "  Dispute Rate: 5.0%\n"
       "  Avg Seller Rating: 85.4%\n"
       "  ✓ All thresholds within normal range\n"},
      {{"marketplace-alerts"},
       {},
       "✓ Marketplace Anomaly Alerts:\n"
       "  ✓ No alerts — marketplace operating normally\n"},
      {{"auto-refund"},
       fail(Error::InvalidArgs),
       "Usage: vmr marketplace auto-refund <offer-id>\n"},
      {{"auto-refund", "offer-7"},
       {},
       "✓ Auto-refund initiated:" + std::string(kSim) + "\n" + id +
           "  Timeout check: Verifying 1-hour window has passed...\n"
           "  Status: Refund processed — funds returned to buyer" +
           std::string(kSim) + "\n"},
      {{"pause"},
       {},
       "✓ Marketplace paused:" + std::string(kSim) +
           "\n"
           "  All new offers blocked\n"
           "  Existing transactions can complete\n"
           "  Admin action recorded on-chain" +
           std::string(kSim) + "\n"},
      {{"unpause"},
       {},
       "✓ Marketplace unpaused:" + std::string(kSim) +
           "\n"
           "  New offers now accepted\n"
           "  Normal operations resumed\n"
           "  Admin action recorded on-chain" +
           std::string(kSim) + "\n"},
      // Listed in the usage text, but without a subcommand.
      {{"stats"}, fail(Error::UnknownCommand), "Unknown marketplace command: stats\n"},
      {{"file-dispute", "offer-7", "bad"},
       fail(Error::UnknownCommand),
       "Unknown marketplace command: file-dispute\n"},
  };
  // The program id's variable set elsewhere does not reach the commands: they read their Context.
  testing::ScopedEnv other_id("VELMOR_MARKETPLACE_PROGRAM_ID", "not-an-address");
  // The expectations in this loop do not abort, so one failing row leaves the later ones to run.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // Made anew for each row, so that the text compared below belongs to one command alone.
    CapturedStderr err;
    EXPECT_EQ(run_market(c.words), c.result);
    EXPECT_EQ(err.text, c.text);
  }
}

TEST(MarketplaceCommand, ProgramIdSetting) {
  // In base58 each leading 1 stands for one zero byte, so 32 of them decode to the 32 bytes a
  // public key needs, and encoding them gives the same text back.
  const std::string system_program(32, '1');
  Settings settings;
  {
    // The enclosing braces end this capture before the next one begins, so two captures of
    // standard error are never active together.
    settings.set(Setting::MarketplaceProgramId, system_program);
    CapturedStderr err;
    EXPECT_TRUE(run_market({"discover"}, settings));
    EXPECT_EQ(err.text, "✓ Memory marketplace discovered:\n  Program ID: " + system_program + "\n");
  }
  // Storing the value is not where the error is expected: the bad text has to reach the discover
  // command, which turns it down.
  settings.set(Setting::MarketplaceProgramId, "not-an-address");
  CapturedStderr err;
  // The hyphens are outside the base58 alphabet, so decoding fails. The message checked next gives
  // the length of the text, 14 characters, in place of the text itself.
  EXPECT_EQ(run_market({"discover"}, settings), fail(Error::InvalidArgument));
  EXPECT_EQ(err.text,
            "Error: VELMOR_MARKETPLACE_PROGRAM_ID='<not an address: 14 characters>' is not a base58 public key\n");
}

TEST(MarketplaceCommand, UsageText) {
  CapturedStderr err;
  // No words at all counts as a request for help and succeeds. This one is an assertion because
  // the checks below make sense only on the printed usage text.
  ASSERT_TRUE(run_market({}));
  const std::string& text = err.text;
  // Comparing the position with 0 requires the text to begin with this heading; a match further
  // down would not do.
  EXPECT_EQ(text.find("vmr marketplace — autonomous agent memory trading (v1.3 alpha)\n\n"
                      "CORE OPERATIONS:\n"
                      "  vmr marketplace discover                            Discover marketplace "
                      "in AEA registry\n"),
            0u);
  // Most of these pieces run across a section break, so they fix the blank lines and which section
  // follows which, not merely that a heading exists.
  for (const char* line : {
           "\n\nPHASE 1: SEED EXCHANGE (E2EE via X3DH):\n",
           "  vmr marketplace stats                               View marketplace statistics\n\n"
           "PHASE 3: DISPUTE RESOLUTION (buyer protection):\n",
           "  vmr marketplace seller-rating <seller>              View seller reputation\n\n"
           "PHASE 5: AGENT INTEGRATION (error recovery):\n"
           "  vmr marketplace auto-refund <offer-id>              Recover funds if seller "
           "timeout (after 1h)\n"
           "  vmr marketplace pause ",
           "operations\n\nPHASE 6: MONITORING (health + alerts):\n",
           "(high dispute, low settlement)\n\nFEATURES:\n",
       }) {
    // Appends the piece that was not found, since the loop gives no other hint of it.
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  const std::string last =
      "\nSTATUS: 75% complete (Phases 0-5 deployed, Phase 6 monitoring active, Phase 7 audit "
      "pending)\n";
  // Checks the very end of the text. Were the text shorter than the expected ending, the unsigned
  // subtraction would wrap and substr would throw, which also fails the test.
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // The total of line feeds catches a line added or dropped in a stretch that none of the pieces
  // above covers.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 46);
}

}  // namespace
}  // namespace vmr

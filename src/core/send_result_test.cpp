/*
 * Pins the exact report text of the send outcomes, the scan for error codes in log lines, and the
 * mapping from outcome to error. Each part is checked through the public functions, without a
 * node: results come from the factories and log lines are written by hand. The report is compared
 * as a whole, so a changed blank line or column width fails the test just as a changed word does.
 */
#include "core/send_result.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "support/captured_stderr.hpp"

namespace vmr {
namespace {

TEST(SendResultReport, EachVariantPrintsItsReport) {
  Settings settings;
  // The expected links are built on this address, so it is set here instead of relying on the
  // default.
  settings.set(Setting::ExplorerUrl, "https://explorer.test");
  Signature sig;
  sig.bytes.fill(7);
  // The expected texts use the encoded form of the same signature, so no base58 string has to be
  // written out by hand.
  const std::string sig_text = to_base58(sig);
  struct Case {
    std::string name;
    SendResult result;
    std::string expected;
  };
  const std::string no_logs =
      "\n(no program logs: a transaction-level error — e.g. insufficient rent, a "
      "missing/non-executable account, or an expired blockhash)\n";
  // The last case names two codes. The line with 0x1771 (6001) comes before the one with 6004, so
  // the report must describe 6001 while still listing both lines.
  const std::vector<Case> cases = {
      {"confirmed", SendResult::sent(sig, true),
       "\n=== TRANSACTION CONFIRMED ===\nSignature: " + sig_text +
           "\nExplorer:  https://explorer.test/tx/" + sig_text + "?cluster=devnet\n"},
      {"unconfirmed", SendResult::sent(sig, false),
       "\n=== TRANSACTION SENT ===\n(confirmation pending or timed out)\nSignature: " + sig_text +
           "\nExplorer:  https://explorer.test/tx/" + sig_text + "?cluster=devnet\n"},
      {"failed", SendResult::failed("Transaction failed on-chain", SendFailureKind::on_chain),
       "\n=== TRANSACTION FAILED ===\nError: Transaction failed on-chain\n"},
      {"simulated ok without logs", SendResult::simulated(1234, {}, true),
       "\n=== SIMULATION RESULT ===\nStatus:        SUCCESS\nCompute Units: 1234\n"
       "\nTransaction would succeed. Remove --dry-run to execute.\n"},
      {"simulated failure without logs", SendResult::simulated(0, {}, false),
       "\n=== SIMULATION RESULT ===\nStatus:        FAILED\nCompute Units: 0\n" + no_logs +
           "\nTransaction would FAIL. See the logs or note above.\n"},
      {"simulated failure with a code",
       SendResult::simulated(
           5,
           {"Program X invoke [1]", "Program X failed: custom program error: 0x1771",
            "Program log: Error: 6004"},
           false),
       "\n=== SIMULATION RESULT ===\nStatus:        FAILED\nCompute Units: 5\n\nProgram Logs:\n"
       "  Program X invoke [1]\n  Program X failed: custom program error: 0x1771\n"
       "  Program log: Error: 6004\n\nDetected Error Code: 6001 (PARAMETER_VALIDATION)\n"
       "Description: Invalid amplification coefficient - must be between 1 and 100,000\n"
       "\nTransaction would FAIL. See the logs or note above.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so that its text holds this report alone.
    testing::CapturedStderr cap;
    // `to_execute` is left out, so the successful simulation also checks the default hint about
    // --dry-run.
    print_send_result(c.result, settings, "devnet");
    EXPECT_EQ(cap.text, c.expected);
  }
}

TEST(SendResultReport, ErrorCodeScan) {
  struct Case {
    std::vector<std::string> logs;
    std::optional<uint32_t> code;
  };
  // The cases cover both markers and their limits. 4294967295 is the largest u32 and is accepted,
  // while 0x100000000 is one more and is refused. Hexadecimal digits may mix upper and lower case.
  // A sign or a second blank before the digits refuses the decimal form, and with several codes
  // the first line that parses decides.
  const std::vector<Case> cases = {
      {{"Program log: Error: 6004"}, 6004},
      {{"Program X failed: custom program error: 0x1771"}, 6001},
      {{"Program X failed: custom program error: 0x1794 more"}, 0x1794},
      {{"Error: 6004x", "nothing"}, std::nullopt},
      {{"Error: word custom program error: 0x1770"}, 6000},  // decimal fails, hex is tried
      {{"no code here", "Error: 6010", "Error: 6011"}, 6010},
      {{"Error: 99999999999"}, std::nullopt},
      {{"Error: 4294967295"}, 4294967295u},
      {{"custom program error: 0x100000000"}, std::nullopt},
      {{"custom program error: 0xaBc"}, 0xabc},
      {{"Error: +6004", "Error: -6004", "Error:  6004"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The last case has no lines at all, so logs[0] must not be read for it.
    SCOPED_TRACE(c.logs.empty() ? "" : c.logs[0]);
    EXPECT_EQ(scan_program_error_code(c.logs), c.code);
  }
  // 6036 is the 0x1794 of the scan cases: a code can be scanned correctly and still have no row in
  // the table.
  EXPECT_EQ(program_error_info(6036).category, "UNKNOWN");
  EXPECT_EQ(program_error_info(6036).message, "Unknown Velmor error");
  // These five codes are the gap inside the table; a lookup by position would give them the texts
  // of other rows.
  for (uint32_t code = 6020; code <= 6024; ++code) {
    EXPECT_EQ(program_error_info(code).category, "UNKNOWN");
  }
  EXPECT_EQ(program_error_info(6030).category, "TIME_CONSTRAINT");
}

TEST(SendResultReport, ResultsToErrors) {
  Signature sig;
  EXPECT_EQ(send_result_to_error(SendResult::sent(sig, true)), std::nullopt);
  EXPECT_EQ(send_result_to_error(SendResult::sent(sig, false)), Error::ConfirmationTimeout);
  EXPECT_EQ(send_result_to_error(SendResult::simulated(1, {}, true)), std::nullopt);
  EXPECT_EQ(send_result_to_error(SendResult::simulated(1, {}, false)), Error::SimulationFailed);
  // Kinds that differ in where the transaction failed share one error; the message "x" has no
  // influence on it.
  EXPECT_EQ(send_result_to_error(SendResult::failed("x", SendFailureKind::on_chain)),
            Error::TransactionFailed);
  EXPECT_EQ(send_result_to_error(SendResult::failed("x", SendFailureKind::preflight_program)),
            Error::TransactionFailed);
  // A node that could not be asked is a network failure, not a failed transaction.
  EXPECT_EQ(send_result_to_error(SendResult::failed("x", SendFailureKind::rpc)), Error::RpcError);
}

}  // namespace
}  // namespace vmr

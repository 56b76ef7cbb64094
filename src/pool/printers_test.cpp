/*
 * Checks the exact text the printers write, and that they still return when standard error is
 * closed. The fixture redirects standard error into a string, and a table pairs each call with its
 * expected bytes. The closed-stream test works on the real file descriptor instead, so it must
 * restore it before it ends.
 */
#include "pool/printers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/output.hpp"

namespace vmr {
namespace {

// Holds the buffer that receives standard error while a test runs.
class PrintersTest : public ::testing::Test {
 protected:
  void SetUp() override { set_stderr_capture(&captured_); }
  // The capture holds a pointer to a member of this fixture, so it must be detached before the
  // fixture is destroyed.
  void TearDown() override { set_stderr_capture(nullptr); }
  // What one call writes.
  std::string capture(const std::function<void()>& call) {
    // Clearing first means each result holds only what this call wrote, so one fixture can serve
    // many cases in a row.
    captured_.clear();
    call();
    return captured_;
  }
  std::string captured_;
};

// One table row: a name for failure messages, the call to run and the bytes it must write.
struct PrinterCase {
  const char* name;
  std::function<void()> call;
  std::string expected;
};

// Every shared printer, byte for byte.
TEST_F(PrintersTest, ExactBytes) {
  // Some rows call printers that pool/printers.hpp does not declare itself but brings in through
  // core/console.hpp, such as print_invalid_amount and print_progress_label.
  const PrinterCase cases[] = {
      {"pool required", [] { print_error_pool_address_required(); },
       "Error: Pool address required\n"},
      {"bare pool address", [] { print_error_invalid_pool_address_bare(); },
       "Error: Invalid pool address\n"},
      {"quoted text", [] { print_error_invalid_pool_address_quoted("not-a-key"); },
       "Error: Invalid pool address '<not an address: 9 characters>'\n"},
      {"labelled pool address", [] { print_error_invalid_pool_address("x"); },
       "Error: Invalid pool address: x\n"},
      {"plain pool address", [] { print_invalid_pool_address("x"); }, "Invalid pool address: x\n"},
      {"error value, bare prefix", [] { print_error_fetching_pool(Error::ConnectionRefused); },
       "Error fetching pool: error.ConnectionRefused\n"},
      {"error value, failed fetch", [] { print_error_fetch_pool_failed(Error::NoResult); },
       "Error: Failed to fetch pool: error.NoResult\n"},
      {"pool not found", [] { print_pool_not_found("P1"); }, "Pool not found: P1\n"},
      {"pool not found, bare", [] { print_error_pool_not_found(); }, "Error: Pool not found\n"},
      {"invalid pool data", [] { print_error_invalid_pool_data(); }, "Error: Invalid pool data\n"},
      {"parsing pool data", [] { print_error_parsing_pool_data(Error::InvalidDataSize); },
       "Error parsing pool data: error.InvalidDataSize\n"},
      {"fetching pool", [] { print_fetching_pool("P1"); }, "Fetching pool P1...\n\n"},
      {"pool exists", [] { print_error_pool_already_exists("P1"); },
       "Error: Pool already exists at P1\n"},
      {"fixed message with quotes", [] { print_error_bad_direction(); },
       "Error: Direction must be '0to1' or '1to0'\n"},
      {"invalid amount", [] { print_invalid_amount("1.5"); }, "Invalid amount: 1.5\n"},
      {"quoted amount", [] { print_error_invalid_amount_quoted("1e"); },
       "Error: Invalid amount '1e'\n"},
      {"invalid amp", [] { print_invalid_amp_value("x"); }, "Invalid amp value: x\n"},
      {"u64 message", [] { print_error_amp_out_of_range(100001); },
       "Error: Amp must be between 1 and 100,000. Got: 100001\n"},
      {"no keypair", [] { print_error_no_keypair(); }, "Error: No keypair specified.\n"},
      {"no keypair, hint", [] { print_error_no_keypair_hint(); },
       "Error: No keypair specified. Use --keypair or set in config.\n"},
      {"error value", [] { print_error_keypair_load_failed(Error::FileNotFound); },
       "Error: Failed to load keypair: error.FileNotFound\n"},
      {"input ATA", [] { print_error_user_input_ata(); }, "Failed to derive user input ATA\n"},
      {"output ATA", [] { print_error_user_output_ata(); }, "Failed to derive user output ATA\n"},
      {"LP ATA", [] { print_error_user_lp_ata(); }, "Failed to derive user LP ATA\n"},
      {"timelock note", [] { print_timelock_note(); },
       "\nThis starts a 1-hour timelock. After the timelock expires,\n"},
      {"progress label", [] { print_progress_label("Sending transaction"); },
       "Sending transaction...\n"},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure, since every row fails on the same line below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capture(c.call), c.expected);
  }
}

// Unlike the plain printers, this one returns a result: a nonzero value prints nothing and
// succeeds, while zero prints the line and fails with ZeroAmount.
TEST_F(PrintersTest, CannotBeZeroIsACheck) {
  Result<void> ok;
  // The lambda stores the result outside itself because capture returns only the text.
  EXPECT_EQ(capture([&] { ok = print_error_cannot_be_zero(1, "LP amount"); }), "");
  EXPECT_TRUE(ok.has_value());
  Result<void> zero;
  EXPECT_EQ(capture([&] { zero = print_error_cannot_be_zero(0, "LP amount"); }),
            "Error: LP amount cannot be zero\n");
  // The test stops here if there is no error, because reading error() from a successful result is
  // not valid.
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), Error::ZeroAmount);
}

// With standard error closed, printers drop their line and return; the caller carries on.
TEST(PrintersClosedStderr, ReturnNormally) {
  // Keeps a second descriptor for the original standard error, the only way back once it is
  // closed. This test does without the fixture, so the printers are not redirected into a string.
  const int saved = dup(STDERR_FILENO);
  // Checked before the close, so a failed dup ends the test with standard error still open.
  ASSERT_GE(saved, 0);
  close(STDERR_FILENO);
  print_error_pool_already_exists(std::string(200, 'x'));
  print_error_keypair_load_failed(Error::FileNotFound);
  print_timelock_note();
  // The result is kept and checked only after standard error is back.
  const Result<void> zero = print_error_cannot_be_zero(0, "amount");
  // Puts the original stream back under its usual number, so later tests can write to it again.
  ASSERT_EQ(dup2(saved, STDERR_FILENO), STDERR_FILENO);
  // Descriptor STDERR_FILENO now refers to the same stream, so closing the spare copy leaves it
  // open.
  close(saved);
  // The lost message must not change the outcome: the zero amount is still reported as an error.
  EXPECT_EQ(zero.error(), Error::ZeroAmount);
}

}  // namespace
}  // namespace vmr

#include "pool/printers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <limits>
#include <string>

#include "core/output.hpp"

namespace vmr {
namespace {

class PrintersTest : public ::testing::Test {
 protected:
  void SetUp() override { set_stderr_capture(&captured_); }
  void TearDown() override { set_stderr_capture(nullptr); }
  // What one call writes.
  std::string capture(const std::function<void()>& call) {
    captured_.clear();
    call();
    return captured_;
  }
  std::string captured_;
};

struct PrinterCase {
  const char* name;
  std::function<void()> call;
  std::string expected;
};

// One printer of every shape, byte for byte.
TEST_F(PrintersTest, ExactBytesOfEachShape) {
  const std::string long_text(100, 'k');
  const PrinterCase cases[] = {
      {"text field", [] { print_pool_field_w15("7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU"); },
       "Pool:          7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU\n"},
      {"text field, empty value", [] { print_pool_field_w9(""); }, "Pool:    \n"},
      {"text field wider than the staging buffer", [&] { print_pool_field_w6(long_text); },
       "Pool: " + long_text + "\n"},
      {"line of exactly 64 bytes", [] { print_pool_field_w6(std::string(57, 'a')); },
       "Pool: " + std::string(57, 'a') + "\n"},
      {"line of 65 bytes", [] { print_pool_field_w6(std::string(58, 'a')); },
       "Pool: " + std::string(58, 'a') + "\n"},
      {"field with a leading blank line", [] { print_pool_address_line("P1"); },
       "\nPool address: P1\n"},
      {"indented field", [] { print_pool_authority_detail("A"); }, "       Pool authority: A\n"},
      {"u64 field with a unit", [] { print_fee_bps_field_w13(30); }, "Fee:         30 bps\n"},
      {"u64 field, largest value",
       [] { print_compute_units_field(std::numeric_limits<uint64_t>::max()); },
       "Compute units: 18446744073709551615\n"},
      {"u64 field, zero", [] { print_amount_field_w11(0); }, "Amount:    0\n"},
      {"u8 field with a blank line after", [] { print_bump_field_w12(255); },
       "  Bump:     255\n\n"},
      {"dry-run line", [] { print_dry_run_mode_w10(); }, "Mode:     DRY RUN\n"},
      {"dry-run line, narrowest", [] { print_dry_run_mode_w6(); }, "Mode: DRY RUN\n"},
      {"fixed message", [] { print_error_not_a_pool(); },
       "Error: Invalid pool data - not an Velmor pool\n"},
      {"fixed message with quotes", [] { print_error_bad_direction(); },
       "Error: Direction must be '0to1' or '1to0'\n"},
      {"heading", [] { print_creating_pool_heading(); }, "\n=== Creating Pool ===\n\n"},
      {"option help", [] { print_keypair_option_help(); },
       "  -k, --keypair      Path to keypair file\n"},
      {"quoted text", [] { print_error_invalid_pool_address_quoted("not-a-key"); },
       "Error: Invalid pool address 'not-a-key'\n"},
      {"text with a trailing period", [] { print_error_unresolved_token("FOO"); },
       "Error: Could not resolve token 'FOO'.\n"},
      {"progress label", [] { print_progress_label("Sending transaction"); },
       "Sending transaction...\n"},
      {"fetching pool", [] { print_fetching_pool("P1"); }, "Fetching pool P1...\n\n"},
      {"error value", [] { print_error_keypair_load_failed(Error::FileNotFound); },
       "Error: Failed to load keypair: error.FileNotFound\n"},
      {"error value, bare prefix", [] { print_error_fetching_pool(Error::ConnectionRefused); },
       "Error fetching pool: error.ConnectionRefused\n"},
      {"u64 message", [] { print_error_amp_out_of_range(100001); },
       "Error: Amp must be between 1 and 100,000. Got: 100001\n"},
      {"token index", [] { print_error_user_token_ata(7); },
       "Failed to derive user ATA for token 7\n"},
      {"two numbers", [] { print_error_insufficient_lp_balance(5, 12); },
       "Error: Insufficient LP balance. Have 5, need 12\n"},
      {"text and error",
       [] { print_error_keypair_load_failed_from("/k.json", Error::AccessDenied); },
       "Error: Failed to load keypair from '/k.json': error.AccessDenied\n"},
      {"text, u8 and text",
       [] { print_resolved_token_line("USDC", 6, "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"); },
       "  -> USDC (decimals=6, mint=EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v)\n\n"},
      {"fragment", [] { print_text_fragment("> "); }, "> "},
      {"fragment, empty", [] { print_text_fragment(""); }, ""},
      {"amount line", [] { print_amount_line("SOL", 1.5, 1'500'000'000); },
       "  SOL: 1.500000 (1500000000 raw)\n"},
      {"amount line, rounding", [] { print_amount_line("token1", 0.0000005, 0); },
       "  token1: 0.000000 (0 raw)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capture(c.call), c.expected);
  }
}

TEST_F(PrintersTest, CannotBeZeroIsACheck) {
  Result<void> ok;
  EXPECT_EQ(capture([&] { ok = print_error_cannot_be_zero(1, "LP amount"); }), "");
  EXPECT_TRUE(ok.has_value());
  Result<void> zero;
  EXPECT_EQ(capture([&] { zero = print_error_cannot_be_zero(0, "LP amount"); }),
            "Error: LP amount cannot be zero\n");
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), Error::ZeroAmount);
}

TEST_F(PrintersTest, AmountPromptFitsOrFails) {
  struct Case {
    size_t symbol_size;
    bool fits;
  };
  for (const Case c : {Case{3, true}, Case{98, true}, Case{99, false}, Case{100, false}}) {
    SCOPED_TRACE(c.symbol_size);
    std::array<char, kAmountPromptCapacity> buffer;
    buffer.fill('#');
    const std::string symbol(c.symbol_size, 'S');
    Result<std::string_view> prompt;
    EXPECT_EQ(capture([&] { prompt = format_amount_prompt(buffer, symbol); }), "");
    if (!c.fits) {
      EXPECT_EQ(prompt, Result<std::string_view>(fail(Error::NoSpaceLeft)));
      continue;
    }
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(*prompt, "Amount of " + symbol + " (human, e.g. 1.5): ");
    EXPECT_EQ(prompt->data(), buffer.data());
    EXPECT_EQ(prompt->size(), c.symbol_size + 30);
  }
  std::array<char, kAmountPromptCapacity> buffer;
  EXPECT_EQ(format_amount_prompt(buffer, "SOL")->size(), 33u);
}

// With standard error closed, printers drop their line and return; the caller carries on.
TEST(PrintersClosedStderr, ReturnNormally) {
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  close(STDERR_FILENO);
  print_pool_field_w6(std::string(200, 'x'));
  print_error_keypair_load_failed(Error::FileNotFound);
  print_bump_field_w12(1);
  const Result<void> zero = print_error_cannot_be_zero(0, "amount");
  ASSERT_EQ(dup2(saved, STDERR_FILENO), STDERR_FILENO);
  close(saved);
  EXPECT_EQ(zero.error(), Error::ZeroAmount);
}

}  // namespace
}  // namespace vmr

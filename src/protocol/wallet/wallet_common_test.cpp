/*
 * Checks the shared wallet helpers by their return values and by the exact text they print. The
 * helper printed runs a call while standard error is captured into a string, and the tests compare
 * that string with the full message, so a change of wording in the helpers has to be made here
 * too. The cases cover the --password option, amounts at their limits and the report of each kind
 * of send result.
 */
#include "protocol/wallet/wallet_common.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.hpp"

namespace vmr {
namespace {

// What `f` prints on standard error.
template <class F>
std::string printed(F&& f) {
  // The capture points at this local string, so it is switched off before the return; left on,
  // later output would be written to a string that no longer exists.
  std::string text;
  set_stderr_capture(&text);
  f();
  set_stderr_capture(nullptr);
  return text;
}

TEST(WalletPassword, OptionIsTakenOutOfTheWords) {
  const std::vector<std::string_view> words = {"main", "--password", "pw", "extra"};
  const auto split = split_password_option(words);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->password, "pw");
  EXPECT_EQ(split->positional, (std::vector<std::string_view>{"main", "extra"}));
  EXPECT_FALSE(split_password_option(std::vector<std::string_view>{"a"})->password.has_value());
  // A value that reads as an option is still the password.
  EXPECT_EQ(split_password_option(std::vector<std::string_view>{"--password", "-pw"})->password,
            "-pw");
}

// A --password without its value is refused by name: the store would otherwise be opened with no
// password and said not to open with "this" one.
TEST(WalletPassword, OptionWithoutItsValueIsRefused) {
  // The second list already gave a password earlier, which shows that a valid value does not
  // excuse a later option without one.
  for (const std::vector<std::string_view>& words :
       {std::vector<std::string_view>{"--password"},
        std::vector<std::string_view>{"main", "--password", "pw", "extra", "--password"}}) {
    // Starts as a success, so the failure seen below must come from the call.
    Result<PasswordWords> split = PasswordWords{};
    const std::string text = printed([&] { split = split_password_option(words); });
    EXPECT_EQ(text, "Error: option '--password' needs a value\n");
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error(), Error::InvalidArgument);
  }
}

TEST(WalletAmount, ExactAndRefusedWithTheirLines) {
  // Binary floating point would miss the second value: 0.29 * 100 comes to 28.999..., which cuts
  // to 28.
  EXPECT_EQ(parse_wallet_amount("1.001", 9).value(), 1'001'000'000u);
  EXPECT_EQ(parse_wallet_amount("0.29", 2).value(), 29u);
  struct Case {
    std::string text;
    std::string line;
  };
  // All are read with 9 decimals. "0.0000000009" is nine tenths of a raw unit and is cut to 0,
  // while "18446744073.709551616" is 2^64 raw units, one more than u64 holds.
  const std::vector<Case> cases = {
      {"abc", "Error: Invalid amount\n"},
      {"", "Error: Invalid amount\n"},
      {"1e9", "Error: Invalid amount\n"},
      {"0", "Error: Amount must be positive\n"},
      {"-2", "Error: Amount must be positive\n"},
      {"-99999999999999999999", "Error: Amount must be positive\n"},
      {"0.0000000009", "Error: Amount must be positive\n"},
      {"18446744073.709551616", "Error: Amount too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<uint64_t> r;
    EXPECT_EQ(printed([&] { r = parse_wallet_amount(c.text, 9); }), c.line);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::InvalidArgument);
  }
}

TEST(WalletSendResult, ReportLines) {
  Signature sig;
  sig.bytes.fill(0xFF);
  std::string text;
  bool ok = false;
  // The 64 bytes of 0xFF encode as 84 slashes for the first 63, and the last byte alone gives
  // "/w==".
  text = printed([&] { ok = print_wallet_send_result(SendResult::sent(sig, true), false); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "Transaction sent successfully!\nSignature (base64): " + std::string(84, '/') +
                      "/w==\nStatus: Confirmed\n");
  text = printed([&] { ok = print_wallet_send_result(SendResult::sent(sig, false), false); });
  EXPECT_NE(text.find("Status: Sent (not yet confirmed)\n"), std::string::npos);

  text =
      printed([&] { ok = print_wallet_send_result(SendResult::simulated(1234, {}, false), true); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "Simulation would FAIL\nCompute units: 1234\n");
  // Outside a dry run the simulation is silent but still reports success.
  text = printed([&] { ok = print_wallet_send_result(SendResult::simulated(7, {}, true), false); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "");

  text = printed([&] {
    ok = print_wallet_send_result(SendResult::failed("boom", SendFailureKind::rpc), false);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "Transaction failed: boom\n");
}

}  // namespace
}  // namespace vmr

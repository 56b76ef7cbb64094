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
  std::string text;
  set_stderr_capture(&text);
  f();
  set_stderr_capture(nullptr);
  return text;
}

TEST(WalletPassword, OptionIsTakenOutOfTheWords) {
  const std::vector<std::string_view> words = {"main", "--password", "pw", "extra", "--password"};
  const PasswordWords split = split_password_option(words);
  EXPECT_EQ(split.password, "pw");
  // A trailing --password without a value stays a plain word.
  EXPECT_EQ(split.positional, (std::vector<std::string_view>{"main", "extra", "--password"}));
  EXPECT_FALSE(split_password_option(std::vector<std::string_view>{"a"}).password.has_value());
}

TEST(WalletAmount, ExactAndRefusedWithTheirLines) {
  EXPECT_EQ(parse_wallet_amount("1.001", 9).value(), 1'001'000'000u);
  EXPECT_EQ(parse_wallet_amount("0.29", 2).value(), 29u);
  struct Case {
    std::string text;
    std::string line;
  };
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

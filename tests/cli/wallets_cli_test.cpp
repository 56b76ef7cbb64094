// `vmr wallets` run as a user would: the first use makes the imageboard's wallets, the selection
// is shared with `vmr wallet`, and refusals end with their exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wallet_store.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

TEST(WalletsCli, FirstUseSelectAndRefusals) {
  const std::string home = make_temp_dir();
  const auto wallets = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "wallets");
    return run_vmr(words, {{"HOME", home}});
  };
  VmrRun r = wallets({});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("=== 5 WALLETS CREATED ==="), std::string::npos);
  EXPECT_NE(r.err.find("vmrchan wallets (5 total)"), std::string::npos);
  EXPECT_EQ(r.out, "");

  r = wallets({"select", "treasury"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("selected: treasury (")) << r.err;
  // The protocol's wallet commands open the same store and see the same active wallet.
  auto store = load_wallet_store(home + "/.config/velmor/wallets.enc", "");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->active, 1);
  r = run_vmr({"wallet", "list"}, {{"HOME", home}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("treasury"), std::string::npos);

  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"select", "9"}, "Invalid index 9. Have 5 wallets (0-4).\nerror: InvalidArgument\n"},
      {{"select"}, "Usage: vmr wallets select <label|#>\nerror: MissingArgument\n"},
  };
  for (const auto& [words, err] : refusals) {
    SCOPED_TRACE(words.back());
    r = wallets(words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, err);
  }
  r = run_vmr({"wallets", "list"}, {{"HOME", home}, {"VELMOR_WALLET_PASSWORD", "wrong"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Cannot open wallet store: WrongPassword\nerror: WrongPassword\n");
}

}  // namespace
}  // namespace vmr::testing

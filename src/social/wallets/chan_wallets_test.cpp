// The imageboard's wallets in a temporary home: the five made on first use, and the store's
// password.
#include "social/wallets/chan_wallets.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/base58.hpp"
#include "core/bip39.hpp"
#include "support/captured_stderr.hpp"
#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

class ChanWalletsTest : public ::testing::Test {
 protected:
  std::string home = testing::make_temp_dir();
  testing::ScopedEnv home_env{"HOME", home};
  testing::ScopedEnv xdg_env{"XDG_CONFIG_HOME", std::nullopt};
  testing::ScopedEnv password_env{"VELMOR_WALLET_PASSWORD", std::nullopt};
  testing::CapturedStderr err;

  std::string store_file() const { return home + "/.config/velmor/wallets.enc"; }
};

TEST_F(ChanWalletsTest, FirstUseMakesFiveWalletsAndShowsTheirPhrasesOnce) {
  EXPECT_EQ(chan_wallets_load().error(), Error::FileNotFound);
  auto store = chan_wallets_ensure_default();
  ASSERT_TRUE(store) << err.text;
  ASSERT_EQ(store->entries.size(), 5u);
  EXPECT_EQ(store->active, 0);
  std::string table;
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(store->entries[k].label, kDefaultChanWalletLabels[k]);
    table += fmt::format("  {} | {:<16} | {}\n", k, kDefaultChanWalletLabels[k],
                         to_base58(store->entries[k].pubkey));
  }
  const std::string head =
      "vmrchan: no wallets found. Creating 5 default wallets...\n\n"
      "=== 5 WALLETS CREATED ===\n\n"
      "  # | Label            | Address\n"
      "----+------------------+----------------------------------------------\n" +
      table + "\n!!! BACKUP YOUR RECOVERY PHRASES — write them down NOW !!!\n\n";
  ASSERT_TRUE(err.text.starts_with(head)) << err.text;
  const std::string tail =
      "Active wallet for vmr chan: trading (#0)\n"
      "Use 'vmr wallets select <label|#>' to change\n\n";
  ASSERT_TRUE(err.text.ends_with(tail));
  // Each phrase is 12 listed words with a valid checksum, and gives its wallet's key.
  const std::string phrases =
      err.text.substr(head.size(), err.text.size() - head.size() - tail.size());
  const std::regex block("  ([a-z]+):\n    ([a-z ]+)\n\n");
  size_t n = 0;
  for (std::sregex_iterator it(phrases.begin(), phrases.end(), block), end; it != end; ++it, ++n) {
    ASSERT_LT(n, 5u);
    EXPECT_EQ((*it)[1].str(), kDefaultChanWalletLabels[n]);
    WalletStore check;
    auto key = import_wallet_from_mnemonic(check, (*it)[2].str(), "x", "");
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, store->entries[n].pubkey);
  }
  EXPECT_EQ(n, 5u);

  // The second use makes nothing and shows nothing.
  err.text.clear();
  auto again = chan_wallets_ensure_default();
  ASSERT_TRUE(again);
  EXPECT_EQ(err.text, "");
  ASSERT_EQ(again->entries.size(), 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(again->entries[k].pubkey, store->entries[k].pubkey);
}

// The store's password comes from VELMOR_WALLET_PASSWORD; with another one nothing is made and
// the file is left as it was.
TEST_F(ChanWalletsTest, PasswordFromTheVariableAndAWrongOneChangesNothing) {
  {
    testing::ScopedEnv password("VELMOR_WALLET_PASSWORD", "hunter2");
    ASSERT_TRUE(chan_wallets_ensure_default());
    EXPECT_EQ(load_wallet_store(store_file(), "").error(), Error::WrongPassword);
    EXPECT_TRUE(load_wallet_store(store_file(), "hunter2"));
  }
  const std::string before = testing::read_file(store_file());
  err.text.clear();
  for (const char* wrong : {"", "hunter3"}) {
    SCOPED_TRACE(wrong);
    testing::ScopedEnv password("VELMOR_WALLET_PASSWORD", wrong);
    auto store = chan_wallets_ensure_default();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), Error::WrongPassword);
  }
  EXPECT_EQ(err.text,
            "Cannot open wallet store: WrongPassword\nCannot open wallet store: WrongPassword\n");
  EXPECT_EQ(testing::read_file(store_file()), before);
}

TEST(ChanWallets, IndexWords) {
  const std::pair<std::string_view, std::optional<uint8_t>> cases[] = {
      {"0", 0},
      {"2", 2},
      {"255", 255},
      {"007", 7},
      {"256", std::nullopt},
      {"300", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"1a", std::nullopt},
      {"-1", std::nullopt},
      {"1000", std::nullopt},
  };
  for (const auto& [word, index] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(wallet_index_word(word), index);
  }
}

}  // namespace
}  // namespace vmr

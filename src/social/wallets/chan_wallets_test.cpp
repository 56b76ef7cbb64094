// The imageboard's wallets in a temporary home: the five made on first use, the store's password,
// and `vmr wallets` run in process.
#include "social/wallets/chan_wallets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

#include "core/base58.hpp"
#include "core/bip39.hpp"
#include "social/social.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/eventually.hpp"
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
  // The settings the commands are given: the store's password unset unless a case sets it.
  Settings settings;
  testing::CapturedStderr err;

  std::string store_file() const { return home + "/.config/velmor/wallets.enc"; }

  // `vmr wallets <words...>` with `settings`; what it printed is in err.text.
  CommandResult wallets(std::vector<std::string_view> words) {
    err.text.clear();
    return run_wallets_command(testing::command_context_with(settings), words);
  }
};

constexpr std::string_view kUsage =
    "vmr wallets -- vmrchan wallet selector\n"
    "\n"
    "USAGE:\n"
    "    vmr wallets [list]           List wallets (* = chan-selected)\n"
    "    vmr wallets select <label|#> Change selected wallet\n"
    "\n"
    "ALIASES:\n"
    "    list, ls                     List all wallets\n"
    "    select, switch, use          Select wallet\n"
    "\n";

// The listing of `store` as `vmr wallets list` prints it: by address, "*" on the active one.
std::string listing(const WalletStore& store) {
  std::vector<size_t> order;
  for (size_t i = 0; i < store.entries.size(); ++i) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return to_base58(store.entries[a].pubkey) < to_base58(store.entries[b].pubkey);
  });
  std::string out =
      fmt::format("vmrchan wallets ({} total)\n\n", store.entries.size()) +
      "  # | Sel | Label            | Address\n"
      "----+-----+------------------+----------------------------------------------\n";
  for (size_t i : order) {
    out += fmt::format("  {} | {} | {:<16} | {}\n", i, i == store.active ? " * " : "   ",
                       store.entries[i].label, to_base58(store.entries[i].pubkey));
  }
  return out + "\n  * = selected for vmr chan\n  vmr wallets select <label|#> -- to change\n";
}

TEST_F(ChanWalletsTest, FirstUseMakesFiveWalletsAndShowsTheirPhrasesOnce) {
  EXPECT_EQ(chan_wallets_load(settings).error(), Error::FileNotFound);
  auto store = chan_wallets_ensure_default(settings);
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
  auto again = chan_wallets_ensure_default(settings);
  ASSERT_TRUE(again);
  EXPECT_EQ(err.text, "");
  ASSERT_EQ(again->entries.size(), 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(again->entries[k].pubkey, store->entries[k].pubkey);
}

// The store's password comes from the settings' VELMOR_WALLET_PASSWORD, not the environment's;
// with another one nothing is made and the file is left as it was.
TEST_F(ChanWalletsTest, PasswordFromTheSettingAndAWrongOneChangesNothing) {
  testing::ScopedEnv environment("VELMOR_WALLET_PASSWORD", "from-the-environment");
  settings.set(Setting::WalletPassword, "hunter2");
  ASSERT_TRUE(chan_wallets_ensure_default(settings));
  EXPECT_EQ(load_wallet_store(store_file(), "").error(), Error::WrongPassword);
  EXPECT_TRUE(load_wallet_store(store_file(), "hunter2"));
  const std::string before = testing::read_file(store_file());
  err.text.clear();
  for (const char* wrong : {"", "hunter3"}) {
    SCOPED_TRACE(wrong);
    settings.set(Setting::WalletPassword, wrong);
    auto store = chan_wallets_ensure_default(settings);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), Error::WrongPassword);
  }
  EXPECT_EQ(err.text,
            "Cannot open wallet store: WrongPassword\nCannot open wallet store: WrongPassword\n");
  EXPECT_EQ(testing::read_file(store_file()), before);
}

TEST_F(ChanWalletsTest, FirstListMakesTheWalletsThenListsThemByAddress) {
  ASSERT_TRUE(wallets({}));
  auto store = chan_wallets_load(settings);
  ASSERT_TRUE(store);
  EXPECT_TRUE(err.text.starts_with("vmrchan: no wallets found. Creating 5 default wallets..."));
  EXPECT_EQ(std::count(err.text.begin(), err.text.end(), '!'), 6);  // the phrases' heading
  EXPECT_TRUE(err.text.ends_with("to change\n\n" + listing(*store))) << err.text;
  EXPECT_NE(listing(*store).find("  0 |  *  | trading          | "), std::string::npos);

  for (const char* word : {"list", "ls"}) {
    ASSERT_TRUE(wallets({word}));
    EXPECT_EQ(err.text, listing(*store));
  }
}

TEST_F(ChanWalletsTest, SelectByIndexOrLabel) {
  ASSERT_TRUE(chan_wallets_ensure_default(settings));
  const auto address = [&](size_t i) {
    return to_base58(chan_wallets_load(settings)->entries[i].pubkey);
  };
  struct Case {
    std::vector<std::string_view> words;
    std::optional<Error> error;
    std::string message;
    uint8_t active;  // afterwards
  };
  const Case cases[] = {
      {{"select", "2"}, {}, "selected: farming (" + address(2).substr(0, 8) + "...)\n", 2},
      {{"switch", "staking"}, {}, "selected: staking (" + address(3).substr(0, 8) + "...)\n", 3},
      {{"use", "0"}, {}, "selected: trading (" + address(0).substr(0, 8) + "...)\n", 0},
      {{"select", "9"}, Error::InvalidArgument, "Invalid index 9. Have 5 wallets (0-4).\n", 0},
      {{"select", "300"},
       Error::InvalidArgument,
       "Wallet '300' not found. Use: vmr wallets list\n",
       0},
      {{"select", "nope"},
       Error::InvalidArgument,
       "Wallet 'nope' not found. Use: vmr wallets list\n",
       0},
      {{"select"}, Error::MissingArgument, "Usage: vmr wallets select <label|#>\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const CommandResult r = wallets(c.words);
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error);
    EXPECT_EQ(err.text, c.message);
    EXPECT_EQ(chan_wallets_load(settings)->active, c.active);
  }
}

// A label that reads as an index below 256 is taken as the index.
TEST_F(ChanWalletsTest, NumberBelow256IsAnIndexNeverALabel) {
  {
    WalletStore store;
    for (const char* label : {"a", "1", "300"}) ASSERT_TRUE(create_wallet(store, label, ""));
    ASSERT_TRUE(save_wallet_store_default(store, ""));
  }
  ASSERT_TRUE(wallets({"select", "1"}));
  EXPECT_EQ(chan_wallets_load(settings)->active, 1);  // index 1, which is also the label "1"
  ASSERT_TRUE(wallets({"select", "300"}));
  EXPECT_EQ(chan_wallets_load(settings)->active, 2);
  EXPECT_TRUE(err.text.starts_with("selected: 300 ("));
}

TEST_F(ChanWalletsTest, SelectWithoutAStoreMakesNone) {
  EXPECT_EQ(wallets({"select", "trading"}), fail(Error::InvalidArgument));
  EXPECT_EQ(err.text, "No wallets found. Create one with: vmr wallet create <label>\n");
  EXPECT_EQ(chan_wallets_load(settings).error(), Error::FileNotFound);
}

// With a wrong password neither command touches the file; select says why instead of reporting
// an empty store.
TEST_F(ChanWalletsTest, WrongPasswordFailsAndLeavesTheFile) {
  ASSERT_TRUE(chan_wallets_ensure_default(settings));
  const std::string before = testing::read_file(store_file());
  settings.set(Setting::WalletPassword, "wrong");
  for (const std::vector<std::string_view>& words :
       {std::vector<std::string_view>{"list"}, {"select", "1"}}) {
    SCOPED_TRACE(words[0]);
    const CommandResult r = wallets(words);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::WrongPassword);
    EXPECT_EQ(err.text, "Cannot open wallet store: WrongPassword\n");
  }
  EXPECT_EQ(testing::read_file(store_file()), before);
}

TEST_F(ChanWalletsTest, UsageAndUnknownWords) {
  ASSERT_TRUE(wallets({"help"}));
  EXPECT_EQ(err.text, kUsage);
  const CommandResult r = wallets({"remove"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::InvalidArgument);
  EXPECT_EQ(err.text, "Unknown wallets subcommand: remove\n" + std::string(kUsage));
  EXPECT_EQ(chan_wallets_load(settings).error(), Error::FileNotFound);  // nothing was made
}

// How many open descriptors of this process name the store's lock file: a command that waits for
// the lock holds it open beside the holder's from the moment its wait begins.
size_t lock_file_descriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.ends_with("/.config/velmor/wallets.enc.lock")) ++n;
  }
  return n;
}

// A command that changes the store meanwhile loses nothing: the first use waits for the store's
// lock, and a select saves over what the other command saved. The other command changes the store
// only once the waiter has the lock file open beside the holder's, so the wait was reached.
TEST_F(ChanWalletsTest, ChangesMadeMeanwhileAreKept) {
  const auto waiting = [] {
    return testing::eventually([] { return lock_file_descriptors() == 2; });
  };
  {
    auto held = lock_wallet_store();
    ASSERT_TRUE(held);
    ASSERT_EQ(lock_file_descriptors(), 1u);
    auto first_use =
        std::async(std::launch::async, [this] { return chan_wallets_ensure_default(settings); });
    ASSERT_TRUE(waiting());
    WalletStore other;
    ASSERT_TRUE(create_wallet(other, "mine", ""));
    ASSERT_TRUE(save_wallet_store_default(other, ""));
    held->release();
    auto store = first_use.get();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->entries.size(), 1u);
    EXPECT_EQ(store->entries[0].label, "mine");
  }
  auto held = lock_wallet_store();
  ASSERT_TRUE(held);
  auto select = std::async(std::launch::async, [this] {
    const std::vector<std::string_view> words = {"select", "0"};
    return run_wallets_command(testing::command_context_with(settings), words);
  });
  ASSERT_TRUE(waiting());
  auto store = load_wallet_store_default("");
  ASSERT_TRUE(create_wallet(*store, "added", ""));
  ASSERT_TRUE(save_wallet_store_default(*store, ""));
  held->release();
  ASSERT_TRUE(select.get());
  auto after = chan_wallets_load(settings);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->entries.size(), 2u);
  EXPECT_EQ(after->entries[1].label, "added");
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

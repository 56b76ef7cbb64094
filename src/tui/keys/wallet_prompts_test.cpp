// The Wallet panel's prompts through the key dispatch: following wallets, importing, unlocking and
// creating against a real store file, the maximum amount, the prompt fields, and SOL transfers
// against the local node.
#include "tui/keys/wallet_prompts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/rpc_reads.hpp"
#include "core/wallet_store.hpp"
#include "core/well_known.hpp"
#include "support/captured_stderr.hpp"
#include "support/local_node.hpp"
#include "support/node_log.hpp"
#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/text_forms.hpp"
#include "support/tui_key_press.hpp"
#include "support/tui_state_fixture.hpp"
#include "support/vmr_process.hpp"
#include "support/wallet_fixtures.hpp"
#include "tui/keys/keys.hpp"
#include "tui/keys/panel_commands.hpp"
#include "tui/keys/wallet_actions.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/ui/overlays.hpp"
#include "tui/ui/themes.hpp"
#include "tui/view/frame.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::fixture_key;
using vmr::testing::phrase_import_rows;
using vmr::testing::PhraseImportRow;
using vmr::testing::ScopedEnv;
using vmr::testing::tui_key_press;

// The Wallet panel alone on screen over the filled state, under a fresh per-user folder.
class WalletPromptKeys : public ::testing::Test {
 protected:
  WalletPromptKeys() : home_(vmr::testing::make_temp_dir()) {
    app_ = vmr::testing::filled_tui_state();
    ui_ = std::make_unique<UiState>();
    ui_->app = app_.get();
    input_clock_ = std::make_unique<InputClock>(*app_);
    ui_->panel_visible.fill(false);
    ui_->panel_visible[static_cast<size_t>(PanelKind::Wallet)] = true;
    ui_->focus = 0;
  }
  ~WalletPromptKeys() override {
    if (ui_->trade_worker.thread.joinable()) ui_->trade_worker.thread.join();
  }

  // A key as a person types it: alone, a second after the one before, the input quiet after it.
  void press(uint32_t codepoint, uint8_t mods = 0) {
    handle_key(*ui_, input_clock_->typed(tui_key_press(codepoint, mods)));
    if (const auto quiet = input_clock_->quiet()) handle_input_quiet(*ui_, *quiet);
  }
  void type(std::string_view text) {
    for (char c : text) press(static_cast<uint32_t>(static_cast<unsigned char>(c)));
  }
  WalletPanel& wallet() { return ui_->panels.wallet; }
  std::string status() { return std::string(wallet().status.view()); }
  // The whole screen as drawn now, on 30 rows of 100 columns.
  std::string frame() {
    Screen screen(30, 100);
    StateLock held(*app_);
    draw_frame(held, *ui_, screen);
    return screen_text(screen);
  }

  std::string home_;
  ScopedEnv home_env_{"HOME", home_};
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", std::nullopt};
  std::unique_ptr<AppState> app_;
  std::unique_ptr<UiState> ui_;
  std::unique_ptr<InputClock> input_clock_;
};

TEST_F(WalletPromptKeys, FollowAddsValidNewAddressesUpToThirtyTwo) {
  const std::string address = to_base58(fixture_key(0x51));
  ASSERT_GE(address.size(), 32u);
  const FollowedWallets& follows = ui_->panels.followed;
  struct Attempt {
    std::string address;
    std::string label;
    size_t count_after;
    std::string label_stored;  // of the last entry
  };
  const Attempt attempts[] = {
      {std::string(31, 'A'), "short", 0, ""},     // 31 characters: refused
      {address, "alice", 1, "alice"},             // added with its label
      {address, "again", 1, "alice"},             // the same address: still one
      {std::string(32, 'B'), "", 2, "BBBBBBBB"},  // no label: the first 8 characters
      {std::string(45, 'C'), "long", 3, "long"},  // the 45th character is not typed
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.address);
    press('f');
    ASSERT_TRUE(wallet().follow_add_open);
    type(a.address);
    press(kKeyEnter);
    EXPECT_EQ(wallet().follow_field, 1);
    type(a.label);
    press(kKeyEnter);
    EXPECT_FALSE(wallet().follow_add_open);
    EXPECT_TRUE(wallet().follow_address.empty());
    EXPECT_EQ(follows.count, a.count_after);
    if (follows.count > 0) {
      EXPECT_EQ(follows.wallets[follows.count - 1].label.view(), a.label_stored);
    }
  }
  EXPECT_EQ(follows.wallets[2].address.length, 44);
  press('f');
  type(std::string(50, 'D'));
  EXPECT_EQ(wallet().follow_address.length, 44);
  // Backspace edits, Tab switches, Esc closes and empties both texts.
  press(kKeyBackspace);
  EXPECT_EQ(wallet().follow_address.length, 43);
  press(kKeyTab);
  type("x");
  EXPECT_EQ(wallet().follow_label.view(), "x");
  press(kKeyEscape);
  EXPECT_FALSE(wallet().follow_add_open);
  EXPECT_TRUE(wallet().follow_label.empty());
  EXPECT_TRUE(wallet().follow_address.empty());
  // An empty address closes the prompt on Enter.
  press('f');
  press(kKeyEnter);
  EXPECT_FALSE(wallet().follow_add_open);

  // With 32 followed the prompt does not open: the 33rd is refused.
  for (size_t i = follows.count; i < kFollowedWallets; ++i) {
    press('f');
    type(to_base58(fixture_key(static_cast<uint8_t>(0x60 + i))));
    press(kKeyEnter);
    press(kKeyEnter);
  }
  EXPECT_EQ(follows.count, kFollowedWallets);
  press('f');
  EXPECT_FALSE(wallet().follow_add_open);
}

TEST_F(WalletPromptKeys, ImportNeedsTwelveWordsOrAPath) {
  ui_->wallet_unlocked = true;
  press('i');
  ASSERT_EQ(wallet().import_step, 1);
  press('m');
  EXPECT_EQ(wallet().import_step, 3);
  EXPECT_EQ(wallet().field, kWalletFieldMnemonic);
  const std::string eleven =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
  type(eleven);
  press(kKeyEnter);
  EXPECT_EQ(wallet().import_step, 3);
  EXPECT_EQ(status(), "Mnemonic needs 12 or 24 words, not 11");
  type(" about");
  press(kKeyEnter);
  EXPECT_EQ(wallet().import_step, 4);
  EXPECT_EQ(wallet().field, kWalletFieldLabel);
  EXPECT_EQ(status(), "") << "the label step begins without the phrase step's error";
  press(kKeyEscape);
  EXPECT_EQ(wallet().import_step, 0);
  EXPECT_TRUE(wallet().import_words.empty());

  // A key file: Enter on an empty path stays; a path leads to the label.
  press('i');
  press('f');
  EXPECT_EQ(wallet().import_step, 2);
  press(kKeyEnter);
  EXPECT_EQ(wallet().import_step, 2);
  type("/nonexistent/id.json");
  press(kKeyEnter);
  EXPECT_EQ(wallet().import_step, 4);
  type("cold");
  press(kKeyEnter);
  EXPECT_EQ(status(), "Import failed");
  EXPECT_EQ(wallet().import_step, 0);
  // The next import begins without it.
  press('i');
  EXPECT_EQ(wallet().import_step, 1);
  EXPECT_EQ(status(), "");
}

// A phrase of 12 or 24 words imports whole, to the address derived outside this code base. A
// refused phrase names its rule at the phrase step, which stays; the label is not asked for. The
// counter counts towards 12, then 24.
TEST_F(WalletPromptKeys, ImportTakesTwelveOrTwentyFourWordsAndNamesTheRuleAPhraseFails) {
  install_theme(0);
  ui_->wallet_unlocked = true;
  for (const PhraseImportRow& row : phrase_import_rows()) {
    SCOPED_TRACE(row.label);
    press('i');
    press('m');
    ASSERT_EQ(wallet().import_step, 3);
    type(row.phrase);
    const auto words = std::count(row.phrase.begin(), row.phrase.end(), ' ') + 1;
    const std::string counter =
        " " + std::to_string(words) + " of " + (words > 12 ? "24" : "12") + " words  [Enter] next";
    EXPECT_NE(frame().find(counter), std::string::npos) << frame();
    press(kKeyEnter);
    if (row.address.empty()) {
      EXPECT_EQ(wallet().import_step, 3) << "the label is not asked for";
      EXPECT_EQ(wallet().field, kWalletFieldMnemonic);
      EXPECT_EQ(status(), row.rule);
      EXPECT_EQ(wallet().status_kind, kStatusError);
      press(kKeyEscape);
      continue;
    }
    ASSERT_EQ(wallet().import_step, 4) << status();
    type(row.label);
    press(kKeyEnter);
    EXPECT_EQ(status(), "Wallet imported");
    ASSERT_FALSE(ui_->wallet_store.entries.empty());
    EXPECT_EQ(ui_->wallet_store.entries.back().label, row.label);
    EXPECT_EQ(to_base58(ui_->wallet_store.entries.back().pubkey), row.address);
    press('x');
  }
  auto saved = load_wallet_store_default("");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->entries.size(), 2u);
}

TEST_F(WalletPromptKeys, UnlockRefusesAWrongPasswordThenCreateSavesTheNewWallet) {
  {
    auto change = load_wallet_store_for_change("right");
    ASSERT_TRUE(change);
    ASSERT_TRUE(create_wallet(change->store, "first", "right"));
    ASSERT_TRUE(save_wallet_store_and_release(*change, "right"));
  }
  press('c');
  ASSERT_TRUE(ui_->unlock_prompt_open);
  EXPECT_EQ(wallet().create_step, 0);
  type("wrong");
  press(kKeyEnter);
  EXPECT_EQ(status(), "Wrong password");
  EXPECT_TRUE(ui_->unlock_prompt_open);
  EXPECT_TRUE(wallet().password.empty());
  EXPECT_FALSE(ui_->wallet_unlocked);

  type("right");
  press(kKeyEnter);
  EXPECT_FALSE(ui_->unlock_prompt_open);
  ASSERT_TRUE(ui_->wallet_unlocked);
  EXPECT_TRUE(wallet().password.empty());
  EXPECT_EQ(ui_->wallet_store.entries.size(), 1u);
  // The create prompt the unlock was asked for follows.
  ASSERT_EQ(wallet().create_step, 1);
  type("fresh");
  press(kKeyEnter);
  ASSERT_EQ(wallet().create_step, 2) << status();
  EXPECT_EQ(wallet().field, kWalletFieldNone);
  const std::string phrase(wallet().mnemonic.view());
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11) << phrase;
  EXPECT_TRUE(parse_mnemonic(phrase));

  // The store on disk holds both, sealed with the unlock's password.
  auto saved = load_wallet_store_default("right");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->entries.size(), 2u);
  EXPECT_EQ(saved->entries[1].label, "fresh");
  EXPECT_TRUE(decrypt_wallet_seed(*saved, 1, "right"));
  EXPECT_EQ(ui_->wallet_store.entries.size(), 2u);

  press(kKeyEnter);
  EXPECT_EQ(wallet().create_step, 3);
  press('x');
  EXPECT_EQ(wallet().create_step, 0);
  EXPECT_TRUE(wallet().mnemonic.empty());

  // The switcher opens at once now, moves within the two wallets and picks one in memory.
  press('w');
  ASSERT_TRUE(wallet().switcher_open);
  press('j');
  press('j');
  EXPECT_EQ(wallet().switcher_cursor, 1);
  press(kKeyEnter);
  EXPECT_FALSE(wallet().switcher_open);
  EXPECT_EQ(ui_->wallet_store.active, 1);

  // A label the store already has: the create prompt closes with the failure status.
  press('c');
  type("fresh");
  press(kKeyEnter);
  EXPECT_EQ(status(), "Failed to create wallet");
  EXPECT_EQ(wallet().create_step, 0);
}

// Creating a wallet without a store, as the screen shows it: the popup that makes the new store
// (never "Unlock Wallet Store") takes its password twice (a second typing that differs starts
// over with "Passwords do not match", which goes when the second typing begins), the label as it
// is typed, then the recovery phrase once under the backup warning; the new wallet becomes the
// application's only after that.
TEST_F(WalletPromptKeys, TheCreateFlowIsDrawnStepByStepAndThePhraseShownBeforeUse) {
  install_theme(0);
  app_->has_wallet = false;
  app_->wallet_address.clear();
  const Pubkey before = app_->wallet_key;
  struct Step {
    std::string typed;  // then Enter, when `enter`
    bool enter;
    std::vector<std::string> shown;
    std::string status;
  };
  const Step steps[] = {
      {"", false, {" New Wallet Store", " Password: _", " [Enter] create store"}, ""},
      {"pw", true, {" New Wallet Store", " Repeat:   _"}, ""},
      {"px", true, {" New Wallet Store", " Password: _"}, "Passwords do not match"},
      {"pw", true, {" New Wallet Store", " Repeat:   _"}, ""},
      {"pw", false, {" New Wallet Store", " Repeat:   **_"}, ""},
  };
  press('c');
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    type(step.typed);
    if (step.enter) press(kKeyEnter);
    const std::string screen = frame();
    for (const std::string& text : step.shown)
      EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
    EXPECT_EQ(screen.find("Unlock Wallet Store"), std::string::npos) << "there is no store yet";
    EXPECT_EQ(status(), step.status);
  }
  press(kKeyEnter);
  ASSERT_TRUE(ui_->wallet_unlocked) << status();
  ASSERT_EQ(wallet().create_step, 1);
  std::string screen = frame();
  EXPECT_NE(screen.find(" Create Wallet"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Label: _"), std::string::npos) << screen;
  type("hot");
  EXPECT_NE(frame().find(" Label: hot_"), std::string::npos);
  press(kKeyEnter);
  ASSERT_EQ(wallet().create_step, 2) << status();

  // The phrase, wrapped between words, under the warning; the store on disk has the wallet, but
  // the application does not use it yet.
  screen = frame();
  EXPECT_NE(screen.find(kBackupWarning), std::string::npos) << screen;
  const std::string phrase(wallet().mnemonic.view());
  size_t at = 0;
  for (size_t end = 0; at < phrase.size(); at = end + 1) {
    end = std::min(phrase.find(' ', at), phrase.size());
    EXPECT_NE(screen.find(phrase.substr(at, end - at)), std::string::npos) << screen;
  }
  auto saved = load_wallet_store_default("pw");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->entries.size(), 1u);
  EXPECT_FALSE(app_->has_wallet);
  EXPECT_EQ(app_->wallet_key, before);

  press(kKeyEnter);
  EXPECT_EQ(wallet().create_step, 3);
  EXPECT_TRUE(wallet().mnemonic.empty());
  screen = frame();
  EXPECT_EQ(screen.find(kBackupWarning), std::string::npos) << screen;
  EXPECT_NE(screen.find(" [any key] close"), std::string::npos) << screen;
  EXPECT_TRUE(app_->has_wallet);
  EXPECT_EQ(app_->wallet_key, saved->entries[0].pubkey);
  press('x');
  EXPECT_EQ(frame().find(" Wallet Created"), std::string::npos);
}

// The phrase screen is a question: Enter (or Esc) ends the only view of the recovery phrase, so it
// counts only typed on its own, with quiet before and after it. An Enter held since the label's
// (its repeats 33 ms apart), one typed too soon after the phrase came up, or one that other input
// follows leaves the phrase up and asks again; an Enter or an Esc typed alone then goes on.
TEST_F(WalletPromptKeys, ThePhraseStaysUpUntilAKeyTypedOnItsOwn) {
  install_theme(0);
  {
    auto change = load_wallet_store_for_change("pw");
    ASSERT_TRUE(change);
    ASSERT_TRUE(save_wallet_store_and_release(*change, "pw"));
  }
  const auto key = [&](uint32_t codepoint, uint32_t pause_ms) {
    handle_key(*ui_, input_clock_->typed(tui_key_press(codepoint), pause_ms));
  };
  const auto quiet = [&] {
    if (const auto q = input_clock_->quiet(1000)) handle_input_quiet(*ui_, *q);
  };
  struct Row {
    const char* name;
    std::function<void()> keys;  // after the Enter that created the wallet
    uint32_t answer;             // then typed alone
    uint8_t step_after;          // 3: the wallet created is shown; 0: the prompt closed
  };
  const std::vector<Row> rows = {
      {"an Enter held down",
       [&] {
         for (int i = 0; i < 12; ++i) key(kKeyEnter, 33);
       },
       kKeyEnter, 3},
      {"an Enter typed 60 ms after the phrase came up", [&] { key(kKeyEnter, 60); }, kKeyEscape, 0},
      {"an Enter that another key follows at once",
       [&] {
         key(kKeyEnter, 1000);
         key('x', 40);
       },
       kKeyEnter, 3},
      {"an Esc held down",
       [&] {
         for (int i = 0; i < 12; ++i) key(kKeyEscape, 33);
       },
       kKeyEscape, 0},
  };
  int made = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!ui_->wallet_unlocked) {
      press('c');
      type("pw");
      press(kKeyEnter);
    } else {
      press('c');
    }
    ASSERT_EQ(wallet().create_step, 1) << status();
    type("w" + std::to_string(made++));
    key(kKeyEnter, 1000);  // creates the wallet: the phrase comes up
    ASSERT_EQ(wallet().create_step, 2) << status();
    const std::string phrase(wallet().mnemonic.view());
    row.keys();
    quiet();
    EXPECT_EQ(wallet().create_step, 2);
    EXPECT_EQ(wallet().mnemonic.view(), phrase);
    EXPECT_NE(frame().find(" Press [Enter] again once written down (shown only now)"),
              std::string::npos)
        << frame();
    key(row.answer, 1000);
    quiet();
    EXPECT_EQ(wallet().create_step, row.step_after);
    EXPECT_TRUE(wallet().mnemonic.empty());
    if (row.step_after == 3) press('x');
    EXPECT_EQ(wallet().create_step, 0);
  }
}

// Each step of importing a wallet is drawn: the choice, the phrase hidden with its word count,
// the key file's path and the label.
TEST_F(WalletPromptKeys, TheImportFlowIsDrawnStepByStep) {
  install_theme(0);
  ui_->wallet_unlocked = true;
  struct Step {
    std::vector<uint32_t> keys;
    std::string typed;
    std::vector<std::string> shown;
    std::string hidden;
  };
  const Step steps[] = {
      {{'i'}, "", {" Import Wallet", " [f] keypair file  [m] recovery phrase"}, ""},
      {{'m'}, "abandon about", {" Recovery phrase: *************_", " 2 of 12 words"}, "abandon"},
      {{kKeyEscape, 'i', 'f'}, "/keys/id.json", {" Keypair file: /keys/id.json_"}, ""},
      {{kKeyEnter}, "cold", {" Label: cold_", " [Enter] import"}, ""},
      {{kKeyEscape}, "", {}, " Import Wallet"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    for (const uint32_t key : step.keys) press(key);
    type(step.typed);
    const std::string screen = frame();
    for (const std::string& text : step.shown)
      EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
    if (!step.hidden.empty()) {
      EXPECT_EQ(screen.find(step.hidden), std::string::npos) << screen;
    }
  }
}

// Without a signer the application shows the wallet a send would use: the unlocked store's active
// wallet, switched with the switcher; with a signer its wallet stays.
TEST_F(WalletPromptKeys, WithoutASignerTheStoresActiveWalletIsTheOneShown) {
  {
    auto change = load_wallet_store_for_change("pw");
    ASSERT_TRUE(change);
    ASSERT_TRUE(create_wallet(change->store, "first", "pw"));
    ASSERT_TRUE(create_wallet(change->store, "second", "pw"));
    ASSERT_TRUE(save_wallet_store_and_release(*change, "pw"));
  }
  const Pubkey signer_key = app_->wallet_key;
  for (const bool signer : {false, true}) {
    SCOPED_TRACE(signer);
    ui_ = std::make_unique<UiState>();
    ui_->app = app_.get();
    ui_->panel_visible.fill(false);
    ui_->panel_visible[static_cast<size_t>(PanelKind::Wallet)] = true;
    ui_->has_signer = signer;
    app_->wallet_key = signer_key;
    app_->wallet_address.assign(signer ? to_base58(signer_key) : "");
    app_->has_wallet = signer;
    app_->sol_read = BalanceRead::Read;
    const uint32_t generation = app_->wallet_generation;

    press('w');
    ASSERT_TRUE(ui_->unlock_prompt_open);
    type("pw");
    press(kKeyEnter);
    ASSERT_TRUE(ui_->wallet_unlocked);
    const auto& entries = ui_->wallet_store.entries;
    ASSERT_EQ(entries.size(), 2u);
    const Pubkey first = entries[ui_->wallet_store.active].pubkey;
    EXPECT_EQ(app_->wallet_key, signer ? signer_key : first);
    EXPECT_TRUE(app_->has_wallet);
    EXPECT_EQ(app_->wallet_address.view(), to_base58(app_->wallet_key));
    // A wallet just taken has no balance yet: not read, rather than 0.
    EXPECT_EQ(app_->sol_read, signer ? BalanceRead::Read : BalanceRead::Pending);
    EXPECT_EQ(app_->wallet_generation, signer ? generation : generation + 1);

    ASSERT_TRUE(wallet().switcher_open);
    press(ui_->wallet_store.active == 0 ? 'j' : 'k');
    press(kKeyEnter);
    const Pubkey other = entries[ui_->wallet_store.active].pubkey;
    ASSERT_NE(other, first);
    EXPECT_EQ(app_->wallet_key, signer ? signer_key : other);
  }
}

TEST_F(WalletPromptKeys, MaxFillsTheSolBalanceLessTheReserve) {
  struct Case {
    uint64_t lamports;
    uint8_t token_cursor;
    std::string amount;
    std::string status;
    BalanceRead read = BalanceRead::Read;
  };
  const Case cases[] = {
      {895'880, 0, "", "Insufficient SOL for rent+fees"},
      {895'881, 0, "0.000000001", ""},
      {1'000'895'880, 0, "1.000000000", ""},
      {1'895'880, 0, "0.001000000", ""},
      {1'000'895'880, 1, "1.000000000", ""},  // a token selected: still SOL
      // A balance that was not read is no amount to fill, whatever the field holds.
      {1'000'895'880, 0, "", std::string(kBalanceNotRead), BalanceRead::Pending},
      {0, 0, "", std::string(kBalanceNotRead), BalanceRead::Failed},
  };
  wallet().sub_tab = static_cast<uint8_t>(WalletTab::Send);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lamports);
    app_->sol_balance = c.lamports;
    app_->sol_read = c.read;
    wallet().token_cursor = c.token_cursor;
    wallet().status.clear();
    press(kKeyEnter);  // edit the amount
    ASSERT_EQ(wallet().field, kWalletFieldAmount);
    wallet().send_amount.clear();
    press('m');
    EXPECT_EQ(wallet().send_amount.view(), c.amount);
    EXPECT_EQ(wallet().send_max, !c.amount.empty());
    EXPECT_EQ(status(), c.status);
    press(kKeyEscape);
  }
}

TEST_F(WalletPromptKeys, PromptFieldsStopAtTheirCapacityAndWipeWhatIsRemoved) {
  struct Field {
    uint8_t selector;
    size_t capacity;
  };
  const Field fields[] = {{kWalletFieldLabel, 32},     {kWalletFieldAmount, 20},
                          {kWalletFieldRecipient, 44}, {kWalletFieldMnemonic, 256},
                          {kWalletFieldPath, 256},     {kWalletFieldPassword, 64}};
  WalletPanel& w = wallet();
  const auto length = [&w](uint8_t selector) -> size_t {
    switch (selector) {
      case kWalletFieldLabel:
        return w.label.length;
      case kWalletFieldAmount:
        return w.send_amount.length;
      case kWalletFieldRecipient:
        return w.send_recipient.length;
      case kWalletFieldMnemonic:
        return w.import_words.length;
      case kWalletFieldPath:
        return w.import_path.length;
      default:
        return w.password.length;
    }
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(int{f.selector});
    w.field = f.selector;
    for (size_t i = 0; i < f.capacity + 5; ++i) wallet_field_append(w, 'z');
    wallet_field_append(w, '\n');
    EXPECT_EQ(length(f.selector), f.capacity);
    wallet_field_backspace(w);
    EXPECT_EQ(length(f.selector), f.capacity - 1);
  }
  EXPECT_EQ(w.password.bytes[63], '\0');  // the removed byte is gone, not just uncounted
  w.field = kWalletFieldNone;
  const size_t before = w.label.length;
  wallet_field_append(w, 'q');
  wallet_field_backspace(w);
  EXPECT_EQ(w.label.length, before);
}

// SOL transfers against the local node, the application's URL pointing at it.
class WalletSend : public WalletPromptKeys {
 protected:
  void SetUp() override {
    node_.reset();
    // The send engine's polls cost no time.
    app_->seams.sleeper = [](uint64_t) {};
    app_->network = Network::Devnet;
    app_->rpc_url = node_.url();
    std::array<uint8_t, 32> seed{};
    seed.fill(0x5D);
    auto kp = keypair_from_seed(seed);
    ASSERT_TRUE(kp);
    signer_ = Signer{*kp, kp->public_key};
    node_.admin("airdrop",
                R"({"address":")" + to_base58(signer_.pubkey) + R"(","lamports":20000000000})");
    wallet().sub_tab = static_cast<uint8_t>(WalletTab::Send);
  }

  // Types the form through the keys and confirms with y; waits for the worker.
  void send_through_keys(std::string_view amount, std::string_view recipient) {
    press(kKeyEnter);
    type(amount);
    press(kKeyEnter);
    type(recipient);
    press(kKeyEnter);
    ASSERT_TRUE(wallet().send_confirm_pending);
    press('y');
    if (ui_->trade_worker.thread.joinable()) ui_->trade_worker.thread.join();
  }
  void try_send(std::string_view amount, std::string_view recipient) {
    wallet().send_amount.assign(amount);
    wallet().send_recipient.assign(recipient);
    wallet_send(*ui_);
  }

  ScopedEnv dead_devnet_{"VELMOR_DEVNET_RPC_URL", "http://127.0.0.1:9"};
  vmr::testing::LocalNode& node_ = vmr::testing::LocalNode::instance();
  vmr::testing::CapturedStderr engine_lines_;
  Signer signer_;
};

TEST_F(WalletSend, RefusalsNameTheirCauseAndSendNothing) {
  const std::string to = to_base58(fixture_key(0x71));
  ui_->signer = signer_;
  ui_->has_signer = true;
  struct Refusal {
    std::string amount;
    std::string recipient;
    std::string status;
  };
  const Refusal refusals[] = {
      {"1", "not-an-address", "Invalid address"},
      {"1", to.substr(0, 20), "Invalid address"},
      {"abc", to, "Invalid amount"},
      {"-1", to, "Invalid amount"},
      {"18446744074", to, "Invalid amount"},  // past u64 lamports
      {"0", to, "Amount must be > 0"},
      {"0.0000000001", to, "Amount must be > 0"},  // below one lamport
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.amount + " " + r.recipient);
    try_send(r.amount, r.recipient);
    EXPECT_EQ(status(), r.status);
    EXPECT_EQ(wallet().status_kind, 1);
    EXPECT_FALSE(ui_->trade_worker.thread.joinable());
  }

  // No signer and a locked store: the unlock prompt opens; giving up says why nothing was sent.
  ui_->has_signer = false;
  try_send("1", to);
  ASSERT_TRUE(ui_->unlock_prompt_open);
  press(kKeyEscape);
  EXPECT_FALSE(ui_->unlock_prompt_open);
  EXPECT_EQ(status(), "Wallet not loaded");
  EXPECT_TRUE(vmr::testing::landed_instructions(node_.log(), false).empty());
}

TEST_F(WalletSend, EightPointTwoSendsExactlyThatInOneSystemTransfer) {
  ui_->signer = signer_;
  ui_->has_signer = true;
  const Pubkey to = fixture_key(0x72);
  send_through_keys("8.2", to_base58(to));
  EXPECT_EQ(status(), "TX confirmed!");
  EXPECT_EQ(wallet().status_kind, 0);
  EXPECT_EQ(wallet().tx_status, kTxConfirmed);
  EXPECT_GE(wallet().tx_signature.length, 64);
  EXPECT_TRUE(wallet().send_amount.empty());
  EXPECT_TRUE(wallet().send_recipient.empty());
  EXPECT_FALSE(wallet().sending);
  EXPECT_FALSE(ui_->trade.busy);
  EXPECT_EQ(wallet().send_step, 2);  // never goes back

  const auto landed = vmr::testing::landed_instructions(node_.log(), false);
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].program, to_base58(kSystemProgramId));
  EXPECT_EQ(landed[0].data, "02000000" + vmr::testing::le_hex(8'200'000'000));
  const RpcClient client{node_.url(), false};
  EXPECT_EQ(rpc_get_balance_default(client, to).value_or(0), 8'200'000'000u);
}

TEST_F(WalletSend, TheUnlockedStoreSignsAfterTheUnlock) {
  {
    auto change = load_wallet_store_for_change("pw");
    ASSERT_TRUE(change);
    ASSERT_TRUE(import_wallet_from_mnemonic(
        change->store,
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about",
        "main", "pw"));
    ASSERT_TRUE(save_wallet_store_and_release(*change, "pw"));
    node_.admin("airdrop", R"({"address":")" + to_base58(change->store.entries[0].pubkey) +
                               R"(","lamports":5000000000})");
  }
  const Pubkey to = fixture_key(0x73);
  try_send("1.5", to_base58(to));
  ASSERT_TRUE(ui_->unlock_prompt_open);
  type("pw");
  press(kKeyEnter);  // unlocks, then the send goes on
  if (ui_->trade_worker.thread.joinable()) ui_->trade_worker.thread.join();
  EXPECT_EQ(status(), "TX confirmed!");
  const RpcClient client{node_.url(), false};
  EXPECT_EQ(rpc_get_balance_default(client, to).value_or(0), 1'500'000'000u);
}

}  // namespace
}  // namespace vmr::tui

#include "tui/keys/keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base58.hpp"
#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/tui_key_press.hpp"
#include "support/tui_state_fixture.hpp"
#include "support/vmr_process.hpp"
#include "tui/keys/panel_commands.hpp"
#include "tui/panels/migration_docs.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/term/screen.hpp"
#include "tui/ui/themes.hpp"
#include "tui/view/frame.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::filled_tui_state;
using vmr::testing::fixture_key;
using vmr::testing::ScopedEnv;
using vmr::testing::tui_key_press;

size_t keys_test_index(PanelKind kind) { return static_cast<size_t>(kind); }

// A UiState over the filled fixture state, under a fresh HOME (the menu may save tui.conf).
class TuiKeysTest : public ::testing::Test {
 protected:
  TuiKeysTest() : home_(vmr::testing::make_temp_dir()) {
    app_ = filled_tui_state();
    ui_ = std::make_unique<UiState>();
    ui_->app = app_.get();
    input_clock_ = std::make_unique<InputClock>(*app_);
  }
  ~TuiKeysTest() override {
    if (ui_->trade_worker.thread.joinable()) ui_->trade_worker.thread.join();
    install_theme(0);
  }

  // Presses each key in turn, as a person types them (a second apart, each in a read of its own
  // unless marked in_burst, the input quiet after each); true when one of them asked to quit.
  bool press(std::initializer_list<KeyPress> keys) {
    bool quit = false;
    for (const KeyPress& key : keys) {
      quit = handle_key(*ui_, input_clock_->typed(key)) == KeyResult::Quit || quit;
      settle();
    }
    return quit;
  }
  // The input stays quiet for `ms` after the last key: what the input loop then hands on.
  void settle(int64_t ms = kConfirmAfterMs) {
    if (const auto quiet = input_clock_->quiet(ms)) handle_input_quiet(*ui_, *quiet);
  }
  bool press(uint32_t codepoint, uint8_t mods = 0) {
    return press({tui_key_press(codepoint, mods)});
  }
  // Types `text` one key per character.
  void type(std::string_view text) {
    for (char c : text) press(static_cast<uint32_t>(c));
  }
  // The screen as drawn now, on 30 rows of 120 columns, with `kind` maximised.
  std::string panel_text(PanelKind kind) {
    const bool zoomed = ui_->zoomed;
    const uint8_t zoom_kind = ui_->zoom_kind;
    ui_->zoomed = true;
    ui_->zoom_kind = static_cast<uint8_t>(kind);
    Screen screen(30, 120);
    {
      StateLock held(*app_);
      draw_frame(held, *ui_, screen);
    }
    ui_->zoomed = zoomed;
    ui_->zoom_kind = zoom_kind;
    return screen_text(screen);
  }
  // Only `kinds` visible, the focus on the `focus`-th of them in tab order.
  void show_only(std::initializer_list<PanelKind> kinds, uint8_t focus = 0) {
    ui_->panel_visible.fill(false);
    for (PanelKind kind : kinds) ui_->panel_visible[keys_test_index(kind)] = true;
    ui_->focus = focus;
  }

  std::string home_;
  ScopedEnv home_env_{"HOME", home_};
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", std::nullopt};
  std::unique_ptr<AppState> app_;
  std::unique_ptr<UiState> ui_;
  std::unique_ptr<InputClock> input_clock_;
};

TEST_F(TuiKeysTest, PanelTogglesKeepAPanelAndTheFocus) {
  show_only({PanelKind::Stats});
  press('1');
  EXPECT_TRUE(ui_->panel_visible[keys_test_index(PanelKind::Stats)]);  // the last one stays

  // Three visible, focus on the third: hiding the first keeps the focus on the new last.
  show_only({PanelKind::Stats, PanelKind::Pools, PanelKind::Events}, 2);
  press('1');
  EXPECT_FALSE(ui_->panel_visible[keys_test_index(PanelKind::Stats)]);
  EXPECT_EQ(ui_->focus, 1);
  EXPECT_EQ(focused_panel(*ui_), PanelKind::Events);

  // 0 is the Trade panel, "\" the Chan panel; hiding the maximised panel restores.
  press('0');
  press('\\');
  EXPECT_TRUE(ui_->panel_visible[keys_test_index(PanelKind::Trade)]);
  EXPECT_TRUE(ui_->panel_visible[keys_test_index(PanelKind::Chan)]);
  ui_->zoomed = true;
  ui_->zoom_kind = static_cast<uint8_t>(PanelKind::Chan);
  press('\\');
  EXPECT_FALSE(ui_->zoomed);
  // Shift+1 types "!", no toggle.
  KeyPress bang = tui_key_press('1', kModShift);
  bang.text[0] = '!';
  press({bang});
  EXPECT_FALSE(ui_->panel_visible[keys_test_index(PanelKind::Stats)]);
}

TEST_F(TuiKeysTest, QuitNeedsTwoQsInARow) {
  EXPECT_FALSE(press('q'));
  EXPECT_TRUE(ui_->overlays.quit_pending);
  EXPECT_FALSE(press('x'));
  EXPECT_FALSE(ui_->overlays.quit_pending);
  EXPECT_FALSE(press('q'));
  EXPECT_TRUE(press('q'));

  // "?" clears a pending quit too, and help takes the next key whatever it is.
  ui_->overlays.quit_pending = false;
  press('q');
  press('?');
  EXPECT_TRUE(ui_->overlays.help_open);
  EXPECT_FALSE(ui_->overlays.quit_pending);
  EXPECT_FALSE(press('q'));
  EXPECT_FALSE(ui_->overlays.help_open);
  EXPECT_FALSE(ui_->overlays.quit_pending);
}

TEST_F(TuiKeysTest, CtrlCQuitsWhateverIsOpen) {
  const KeyPress ctrl_c = tui_key_press('c', kModCtrl);
  ui_->unlock_prompt_open = true;
  EXPECT_TRUE(press({ctrl_c}));
  ui_->unlock_prompt_open = false;
  show_only({PanelKind::Trade});
  ui_->trade.search_open = true;
  EXPECT_TRUE(press({ctrl_c}));
  ui_->trade.search_open = false;
  ui_->overlays.menu_open = true;
  EXPECT_TRUE(press({ctrl_c}));
  // A plain c is no quit.
  EXPECT_FALSE(press('c'));
}

TEST_F(TuiKeysTest, OpenInputsTakeTheKeys) {
  // The Send sub-tab's amount field, once Enter selected it, takes q and ? (rule 4).
  show_only({PanelKind::Wallet, PanelKind::AI});
  ui_->panels.wallet.sub_tab = static_cast<uint8_t>(WalletTab::Send);
  press(kKeyEnter);
  EXPECT_EQ(ui_->panels.wallet.field, 2);
  press('q');
  press('?');
  EXPECT_FALSE(ui_->overlays.quit_pending);
  EXPECT_FALSE(ui_->overlays.help_open);
  // Not while another panel is focused.
  ui_->focus = 1;
  press('q');
  EXPECT_TRUE(ui_->overlays.quit_pending);
  // The AI panel's open input line takes them too (rule 5), before the menu.
  app_->feed.social_composer.open = true;
  ui_->overlays.menu_open = true;
  press(kKeyDown);
  EXPECT_EQ(ui_->overlays.menu_cursor, 0);
  EXPECT_FALSE(press('q'));
}

TEST_F(TuiKeysTest, RouteViewNeedsABetterRoute) {
  show_only({PanelKind::Trade});
  press('r');
  EXPECT_TRUE(ui_->trade.route_view);
  press('c');  // no route beats the direct quote: nothing starts
  EXPECT_FALSE(ui_->trade.busy);
  EXPECT_FALSE(ui_->trade_worker.thread.joinable());
  press('r');
  EXPECT_FALSE(ui_->trade.route_view);
}

// The keys a terminal's bracketed paste of `text` gives: line breaks as Enter (a CR LF as one),
// tabs as Tab, the rest as typed characters.
std::vector<KeyPress> keys_test_pasted(std::string_view text) {
  std::vector<KeyPress> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (c == '\r' || c == '\n') {
      keys.push_back(tui_key_press(kKeyEnter));
    } else if (c == '\t') {
      keys.push_back(tui_key_press(kKeyTab));
    } else {
      keys.push_back(tui_key_press(static_cast<unsigned char>(c)));
    }
  }
  return keys;
}

// A paste is text for the focused field and nothing else: its line breaks never submit, confirm
// or move a form, its letters press no command, and with no text field focused it does nothing.
TEST_F(TuiKeysTest, APasteIsTextForTheFocusedFieldOnly) {
  const std::string address = to_base58(fixture_key(0x72));
  struct Case {
    const char* name;
    PanelKind focus;
    std::function<void(UiState&)> set_up;
    std::string text;
    std::function<void(const UiState&)> check;
  };
  const auto on_send = [](UiState& ui, uint8_t field) {
    ui.panels.wallet.sub_tab = static_cast<uint8_t>(WalletTab::Send);
    ui.panels.wallet.send_step = field == kWalletFieldAmount ? 1 : 2;
    ui.panels.wallet.field = field;
  };
  const Case cases[] = {
      {"the Trade amount: 1 and two line breaks", PanelKind::Trade,
       [](UiState& ui) {
         ui.trade.has_pool = true;
         ui.trade.focus = 1;
         ui.trade.amount_entry_open = true;
       },
       "1\n\n",
       [](const UiState& ui) {
         EXPECT_EQ(ui.trade.amount.view(), "1");
         EXPECT_FALSE(ui.trade.confirm_pending);
         EXPECT_TRUE(ui.trade.amount_entry_open);
       }},
      {"the Trade confirmation: a line break confirms nothing, a digit is an edit",
       PanelKind::Trade,
       [](UiState& ui) {
         ui.trade.has_pool = true;
         ui.trade.focus = 1;
         ui.trade.amount_entry_open = true;
         ui.trade.amount.assign("1");
         ui.trade.confirm_pending = true;
       },
       "\r\n\t2\n",
       [](const UiState& ui) {
         EXPECT_EQ(ui.trade.amount.view(), "12");
         EXPECT_EQ(ui.trade.editing_field, 0) << "a tab moved the form";
         EXPECT_FALSE(ui.trade.confirm_pending);
       }},
      {"the Trade search keeps its letters and stays open", PanelKind::Trade,
       [](UiState& ui) { ui.trade.search_open = true; }, "so\nl",
       [](const UiState& ui) {
         EXPECT_EQ(ui.trade.search.view(), "sol");
         EXPECT_TRUE(ui.trade.search_open);
       }},
      {"the Send amount takes the whole paste, cut at its capacity", PanelKind::Wallet,
       [&](UiState& ui) { on_send(ui, kWalletFieldAmount); }, "0.001\n" + address + "\ny",
       [&](const UiState& ui) {
         EXPECT_EQ(ui.panels.wallet.send_amount.view(), ("0.001" + address).substr(0, 20));
         EXPECT_TRUE(ui.panels.wallet.send_recipient.empty());
         EXPECT_EQ(ui.panels.wallet.field, kWalletFieldAmount);
         EXPECT_EQ(ui.panels.wallet.send_step, 1);
         EXPECT_FALSE(ui.panels.wallet.send_confirm_pending);
       }},
      {"an m pasted into the Send amount is the letter, not the max key", PanelKind::Wallet,
       [&](UiState& ui) {
         on_send(ui, kWalletFieldAmount);
         ui.app->sol_read = BalanceRead::Read;
         ui.app->sol_balance = 5'000'000'000;
       },
       "m",
       [](const UiState& ui) {
         EXPECT_EQ(ui.panels.wallet.send_amount.view(), "m");
         EXPECT_FALSE(ui.panels.wallet.send_max);
       }},
      {"a y pasted at the Send confirmation sends nothing", PanelKind::Wallet,
       [&](UiState& ui) {
         on_send(ui, kWalletFieldNone);
         ui.panels.wallet.send_amount.assign("0.001");
         ui.panels.wallet.send_recipient.assign(address);
         ui.panels.wallet.send_confirm_pending = true;
       },
       "y\n",
       [](const UiState& ui) {
         EXPECT_TRUE(ui.panels.wallet.send_confirm_pending);
         EXPECT_FALSE(ui.unlock_prompt_open);
         EXPECT_TRUE(ui.panels.wallet.status.empty());
       }},
      {"the unlock password: one value, line breaks dropped, no attempt", PanelKind::Wallet,
       [](UiState& ui) { ui.unlock_prompt_open = true; }, "pw\nx\r\n",
       [](const UiState& ui) {
         EXPECT_EQ(ui.panels.wallet.password.view(), "pwx");
         EXPECT_TRUE(ui.unlock_prompt_open);
         EXPECT_TRUE(ui.panels.wallet.status.empty());
         EXPECT_TRUE(ui.panels.wallet.new_store_password.empty());
       }},
      {"the recovery phrase: line breaks between its words are one blank", PanelKind::Wallet,
       [](UiState& ui) {
         ui.panels.wallet.import_step = 3;
         ui.panels.wallet.field = kWalletFieldMnemonic;
       },
       "\nabandon\r\n\nability \nable\t",
       [](const UiState& ui) {
         EXPECT_EQ(ui.panels.wallet.import_words.view(), "abandon ability able ");
         EXPECT_EQ(ui.panels.wallet.import_step, 3);
       }},
      {"the choice of an import's source takes no pasted letter", PanelKind::Wallet,
       [](UiState& ui) { ui.panels.wallet.import_step = 1; }, "m",
       [](const UiState& ui) { EXPECT_EQ(ui.panels.wallet.import_step, 1); }},
      {"the follow prompt's address: line breaks dropped, the prompt stays on it",
       PanelKind::Wallet, [](UiState& ui) { ui.panels.wallet.follow_add_open = true; },
       "abc\ndef\n",
       [](const UiState& ui) {
         EXPECT_EQ(ui.panels.wallet.follow_address.view(), "abcdef");
         EXPECT_EQ(ui.panels.wallet.follow_field, 0);
         EXPECT_TRUE(ui.panels.wallet.follow_add_open);
       }},
      {"the AI input line: lines become words, nothing is submitted", PanelKind::AI,
       [](UiState& ui) { ui.app->feed.social_composer.open = true; }, "gm\nfrens",
       [](const UiState& ui) {
         EXPECT_EQ(ui.app->feed.social_composer.text.view(), "gm frens");
         EXPECT_TRUE(ui.app->feed.social_composer.open);
       }},
      {"the Chan search: letters and no line break", PanelKind::Chan,
       [](UiState& ui) { ui.app->feed.chan_search_active = true; }, "s/ol\n",
       [](const UiState& ui) {
         EXPECT_EQ(ui.app->feed.chan_search.view(), "s/ol");
         EXPECT_TRUE(ui.app->feed.chan_search_active);
       }},
      {"no text field focused: digits, q and ? press nothing", PanelKind::Wallet, [](UiState&) {},
       "5qq?\n",
       [](const UiState& ui) {
         EXPECT_EQ(std::count(ui.panel_visible.begin(), ui.panel_visible.end(), true), 1);
         EXPECT_FALSE(ui.overlays.quit_pending);
         EXPECT_FALSE(ui.overlays.help_open);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input_clock_.reset();
    app_ = filled_tui_state();
    input_clock_ = std::make_unique<InputClock>(*app_);
    app_->rpc_url = "http://127.0.0.1:9";  // nothing a wrongly started worker could reach
    ui_ = std::make_unique<UiState>();
    ui_->app = app_.get();
    show_only({c.focus});
    c.set_up(*ui_);
    for (const KeyPress& key : keys_test_pasted(c.text)) handle_pasted_key(*ui_, key);
    c.check(*ui_);
    EXPECT_FALSE(ui_->trade.busy);
    EXPECT_FALSE(ui_->trade_worker.thread.joinable());
  }
}

// Worker bodies that count themselves and end at once, leaving the trade form busy as a running
// worker leaves it until the test ends it: a test sees how many started and reads what a worker
// changes under the state lock while it runs, and a second worker wrongly started meanwhile shows
// at once as another thread in the slot (never as a join that waits for the first forever).
class HeldWorkers {
 public:
  // Ends the worker still running, and joins it.
  ~HeldWorkers() {
    if (ui_ == nullptr) return;
    release_and_join(*ui_);
    ui_->trade_body = {};
    ui_->route_body = {};
  }
  // Sets both worker bodies of `ui`.
  void install(UiState& ui) {
    ui_ = &ui;
    const auto body = [this](UiState&) {
      std::lock_guard lock(mutex_);
      ++started_;
      changed_.notify_all();
    };
    ui.trade_body = body;
    ui.route_body = body;
  }
  // How many have started, once `n` have (or after a generous wait for them).
  int started(int n = 0) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return started_ >= n; });
    return started_;
  }
  // Ends the worker in the slot as its body ends (the form no longer busy) and joins it.
  void release_and_join(UiState& ui) {
    if (ui.trade_worker.thread.joinable()) ui.trade_worker.thread.join();
    StateLock held(*ui.app);
    ui.trade.busy = false;
  }

 private:
  UiState* ui_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
};

// A confirmation takes only a key typed alone in its read, after a pause since any input and since
// the question was put, and with the input quiet after it: the Trade form's Enter, the route
// view's c and the Send form's y. Any other key that would answer (in a burst, right after other
// input, right after the question) leaves the question open and the prompt asks for the key
// again; no worker starts.
TEST_F(TuiKeysTest, ConfirmationsTakeOnlyAKeyTypedOnItsOwn) {
  HeldWorkers workers;
  workers.install(*ui_);
  struct Answer {
    std::string what;
    bool in_burst;
    uint32_t quiet_ms;  // the pause before the key, and the clock's move
    bool counts;
  };
  const Answer answers[] = {
      {"in a burst", true, 1000, false},
      {"right after other input", false, 40, false},
      {"a pause just short", false, 149, false},
      {"alone after a pause", false, 150, true},
  };
  TradeForm& form = ui_->trade;
  WalletPanel& wallet = ui_->panels.wallet;
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    // The key that puts a question, and the one that answers it, the input quiet after it.
    const auto ask = [&](uint32_t codepoint) {
      handle_key(*ui_, input_clock_->typed(tui_key_press(codepoint)));
    };
    const auto answer = [&](uint32_t codepoint) {
      KeyPress key = tui_key_press(codepoint);
      key.in_burst = a.in_burst;
      handle_key(*ui_, input_clock_->typed(key, a.quiet_ms));
      settle();
    };
    const int before = workers.started();

    // The Trade form: Enter asks, Enter answers.
    show_only({PanelKind::Trade});
    form.has_pool = true;
    form.pool = vmr::testing::TuiFixtureKeys::pool_sol_usdc();
    form.focus = 1;
    form.route_view = false;
    form.amount.assign("1");
    form.amount_entry_open = true;
    ask(kKeyEnter);
    ASSERT_TRUE(form.confirm_pending);
    answer(kKeyEnter);
    {
      StateLock held(*app_);
      EXPECT_EQ(form.busy, a.counts);
    }
    EXPECT_EQ(form.confirm_pending, !a.counts);
    EXPECT_EQ(form.confirm_ask.again, !a.counts);
    if (!a.counts) {
      EXPECT_NE(panel_text(PanelKind::Trade).find("Press Enter again to confirm"),
                std::string::npos);
    }
    workers.release_and_join(*ui_);

    // The route view's c executes the best route shown: the routes just searched are the
    // question.
    form.amount_entry_open = false;
    form.confirm_pending = false;
    form.focus = 0;
    ask('r');
    ASSERT_TRUE(form.route_view);
    form.routes.direct_out = 1;
    form.routes.two_hop.valid = 1;
    form.routes.two_hop.final_out = 2;
    answer('c');
    {
      StateLock held(*app_);
      EXPECT_EQ(form.busy, a.counts);
    }
    EXPECT_EQ(form.route_ask.again, !a.counts);
    if (!a.counts) {
      EXPECT_NE(panel_text(PanelKind::Trade).find("Press c again  r:Close"), std::string::npos);
    }
    workers.release_and_join(*ui_);
    EXPECT_EQ(workers.started(), before + (a.counts ? 2 : 0));

    // The Send form: Enter on the recipient asks, y answers (here: the store must be unlocked
    // first, which is where a y that counts goes).
    show_only({PanelKind::Wallet});
    ui_->unlock_prompt_open = false;
    wallet.sub_tab = static_cast<uint8_t>(WalletTab::Send);
    wallet.send_step = 2;
    wallet.field = kWalletFieldRecipient;
    wallet.send_amount.assign("0.001");
    wallet.send_recipient.assign(to_base58(fixture_key(0x72)));
    ask(kKeyEnter);
    ASSERT_TRUE(wallet.send_confirm_pending);
    answer('y');
    EXPECT_EQ(wallet.send_confirm_pending, !a.counts);
    EXPECT_EQ(ui_->unlock_prompt_open, a.counts);
    EXPECT_EQ(wallet.send_ask.again, !a.counts);
    if (!a.counts) {
      EXPECT_NE(panel_text(PanelKind::Wallet).find("Press y again to send"), std::string::npos);
      // Typed again, alone after a pause, it goes on to the send.
      press('y');
      EXPECT_FALSE(wallet.send_confirm_pending);
      EXPECT_TRUE(ui_->unlock_prompt_open);
    }
    press(kKeyEscape);
    EXPECT_FALSE(ui_->unlock_prompt_open);
  }
}

// The question counts from when it was put, not from the keys before it: an Enter typed a second
// after the amount but read with the question just put (the screen drawing late) is asked again.
TEST_F(TuiKeysTest, AConfirmationWaitsForItsQuestionToHaveBeenShown) {
  HeldWorkers workers;
  workers.install(*ui_);
  show_only({PanelKind::Trade});
  TradeForm& form = ui_->trade;
  form.has_pool = true;
  form.focus = 1;
  form.amount.assign("1");
  form.amount_entry_open = true;
  // Two keys a second apart on the wire, both read before the first was acted on: the question
  // is put after the second's read.
  const KeyPress first = input_clock_->typed(tui_key_press(kKeyEnter));
  const KeyPress second = input_clock_->typed(tui_key_press(kKeyEnter));
  input_clock_->advance_ms(20);
  handle_key(*ui_, first);
  ASSERT_TRUE(form.confirm_pending);
  handle_key(*ui_, second);
  settle(1'000);
  EXPECT_TRUE(form.confirm_pending);
  EXPECT_TRUE(form.confirm_ask.again);
  // A worker starts, if at all, before the key's handling returns: the slot and the form say so
  // at once, under the state lock.
  EXPECT_FALSE(ui_->trade_worker.thread.joinable());
  StateLock held(*app_);
  EXPECT_FALSE(form.busy);
}

// The input loop played on the input clock: keys each alone in a read of its own at given times,
// and between them the looks at the input run_input_loop makes (whenever InputPauses asks for one,
// and at least every 100 ms), each finding nothing; what the loop hands on (the keys, stamped, and
// the quiet after a read) goes to the key dispatch in order.
class PlayedInput {
 public:
  PlayedInput(InputClock& clock, UiState& ui) : clock_(clock), ui_(ui), start_(clock.now_ms()) {}

  // The looks up to `ms` after the start, nothing typed.
  void look_until(int64_t ms) {
    InputPauses& pauses = clock_.pauses();
    while (true) {
      const int64_t now = clock_.now_ms();
      const int64_t wake = std::min(now + 100, pauses.next_look().value_or(now + 100));
      if (wake > start_ + ms) break;
      clock_.advance_ms(wake - now);
      pauses.seen_empty(wake);
      if (const auto quiet = pauses.quiet_after()) handle_input_quiet(ui_, *quiet);
    }
    clock_.advance_ms(std::max<int64_t>(0, start_ + ms - clock_.now_ms()));
  }
  // `key` typed `ms` after the start: a wait that the key ends, its read, its hand-over.
  void key_at(int64_t ms, KeyPress key) {
    look_until(ms - 1);
    clock_.advance_ms(std::max<int64_t>(0, start_ + ms - clock_.now_ms()));
    const ReadStamp stamp = clock_.pauses().read(clock_.now_ms());
    key.read_id = stamp.read_id;
    key.read_ms = stamp.read_ms;
    key.quiet_ms = stamp.quiet_ms;
    handle_key(ui_, key);
    clock_.pauses().handed(clock_.now_ms());
  }

 private:
  InputClock& clock_;
  UiState& ui_;
  int64_t start_;
};

// The rule on the input loop's own clock, for each question of money: a key held down (its
// repeats every 33 ms after a first repeat 250 or 660 ms after the press, which comes alone after
// a pause) answers nothing, from the moment the question is put; a key pressed once after a
// pause answers 100 ms later, once the input has stayed quiet; a key followed 50 ms later by
// another answers nothing, and the question asks again.
TEST_F(TuiKeysTest, AHeldKeyNeverConfirmsAndOnePressConfirmsOnceTheInputStaysQuiet) {
  struct Question {
    const char* name;
    uint32_t answer;
    // Opens the form and puts the question with its own key at 0 ms (the Trade form's Enter, the
    // route view's r, the Send form's Enter on the recipient).
    std::function<void(UiState&, PlayedInput&)> put;
    std::function<bool(UiState&)> pending;   // the question is still open
    std::function<bool(UiState&)> answered;  // what its answer starts has started
    std::function<bool(UiState&)> again;     // the prompt asks for the key again
  };
  const auto busy = [](UiState& ui) {
    StateLock held(*ui.app);
    return ui.trade.busy;
  };
  const Question questions[] = {
      {"the Trade form's Enter", kKeyEnter,
       [](UiState& ui, PlayedInput& input) {
         ui.panel_visible.fill(false);
         ui.panel_visible[keys_test_index(PanelKind::Trade)] = true;
         ui.trade.has_pool = true;
         ui.trade.pool = vmr::testing::TuiFixtureKeys::pool_sol_usdc();
         ui.trade.focus = 1;
         ui.trade.amount.assign("5.25");
         ui.trade.amount_entry_open = true;
         input.key_at(0, tui_key_press(kKeyEnter));
       },
       [](UiState& ui) { return ui.trade.confirm_pending; }, busy,
       [](UiState& ui) { return ui.trade.confirm_ask.again; }},
      {"the route view's c", 'c',
       [](UiState& ui, PlayedInput& input) {
         ui.panel_visible.fill(false);
         ui.panel_visible[keys_test_index(PanelKind::Trade)] = true;
         ui.trade.has_pool = true;
         ui.trade.pool = vmr::testing::TuiFixtureKeys::pool_sol_usdc();
         ui.trade.amount.assign("1");
         input.key_at(0, tui_key_press('r'));
         ui.trade.routes.direct_out = 1;
         ui.trade.routes.two_hop.valid = 1;
         ui.trade.routes.two_hop.final_out = 2;
       },
       [](UiState& ui) { return ui.trade.route_view; }, busy,
       [](UiState& ui) { return ui.trade.route_ask.again; }},
      {"the Send form's y", 'y',
       [](UiState& ui, PlayedInput& input) {
         ui.panel_visible.fill(false);
         ui.panel_visible[keys_test_index(PanelKind::Wallet)] = true;
         WalletPanel& wallet = ui.panels.wallet;
         wallet.sub_tab = static_cast<uint8_t>(WalletTab::Send);
         wallet.send_step = 2;
         wallet.field = kWalletFieldRecipient;
         wallet.send_amount.assign("0.001");
         wallet.send_recipient.assign(to_base58(fixture_key(0x72)));
         input.key_at(0, tui_key_press(kKeyEnter));
       },
       [](UiState& ui) { return ui.panels.wallet.send_confirm_pending; },
       // Without a signer, the store must be unlocked first: where a y that counts goes.
       [](UiState& ui) { return ui.unlock_prompt_open; },
       [](UiState& ui) { return ui.panels.wallet.send_ask.again; }},
  };
  // When the answer's key goes down (ms after the question; the Trade form's Enter is the key
  // that put it), when its first repeat comes (0: none), how many repeats, and when another key
  // comes (0: none).
  struct Typing {
    const char* what;
    int64_t press_ms, first_repeat_ms;
    int repeats;
    int64_t other_key_ms;
    bool answers;
  };
  const Typing typings[] = {
      {"held, first repeat at 250 ms", 0, 250, 10, 0, false},
      {"held, first repeat at 660 ms", 0, 660, 10, 0, false},
      {"pressed once after a pause", 1'000, 0, 0, 0, true},
      {"pressed once, another key 50 ms later", 1'000, 0, 0, 1'050, false},
  };
  for (const Question& q : questions) {
    for (const Typing& t : typings) {
      SCOPED_TRACE(std::string(q.name) + ", " + t.what);
      input_clock_.reset();
      app_ = filled_tui_state();
      input_clock_ = std::make_unique<InputClock>(*app_);
      ui_ = std::make_unique<UiState>();
      ui_->app = app_.get();
      HeldWorkers workers;
      workers.install(*ui_);
      PlayedInput input(*input_clock_, *ui_);
      q.put(*ui_, input);
      ASSERT_TRUE(q.pending(*ui_));
      // The key goes down with the question, or right after the Trade form's Enter that put it.
      const int64_t down = q.answer == kKeyEnter && t.press_ms == 0 ? 0 : t.press_ms + 20;
      if (down != 0) input.key_at(down, tui_key_press(q.answer));
      int64_t last = down;
      for (int i = 0; i < t.repeats; ++i) {
        last = down + t.first_repeat_ms + 33 * i;
        input.key_at(last, tui_key_press(q.answer));
      }
      if (t.other_key_ms != 0) {
        last = t.other_key_ms + 20;
        input.key_at(last, tui_key_press('x'));
      }
      // Not before the input has been quiet for 100 ms after the last key, and then only a
      // single press.
      input.look_until(last + kConfirmAfterMs - 1);
      EXPECT_FALSE(q.answered(*ui_)) << "before the pause after the key";
      input.look_until(last + kConfirmAfterMs);
      EXPECT_EQ(q.answered(*ui_), t.answers);
      input.look_until(last + 3'000);
      EXPECT_EQ(q.answered(*ui_), t.answers);
      if (!t.answers) {
        EXPECT_TRUE(q.pending(*ui_)) << "the question stays open";
        EXPECT_TRUE(q.again(*ui_)) << "and asks for the key again";
        EXPECT_FALSE(ui_->trade_worker.thread.joinable()) << "no worker started";
      }
      workers.release_and_join(*ui_);
      EXPECT_EQ(workers.started(), t.answers && q.answer != 'y' ? 1 : 0);
    }
  }
}

TEST_F(TuiKeysTest, CtrlZSuspendsWhateverIsOpen) {
  const KeyPress ctrl_z = tui_key_press('z', kModCtrl);
  EXPECT_EQ(handle_key(*ui_, ctrl_z), KeyResult::Suspend);
  ui_->unlock_prompt_open = true;
  EXPECT_EQ(handle_key(*ui_, ctrl_z), KeyResult::Suspend);
  EXPECT_TRUE(ui_->panels.wallet.password.empty());
  ui_->unlock_prompt_open = false;
  EXPECT_EQ(handle_key(*ui_, tui_key_press('z')), KeyResult::None);
}

TEST_F(TuiKeysTest, ZoomSplitAndMenuKeys) {
  show_only({PanelKind::Stats, PanelKind::Pools, PanelKind::Events}, 1);
  struct Step {
    KeyPress key;
    bool zoomed, split, top_bottom, menu;
  };
  const Step steps[] = {
      {tui_key_press(' '), true, false, false, false},              // maximise Pools
      {tui_key_press(' '), false, false, false, false},             // restore
      {tui_key_press('h', kModShift), false, true, false, false},   // left and right
      {tui_key_press('h', kModShift), false, false, false, false},  // off again
      {tui_key_press('v', kModShift), false, true, true, false},    // top and bottom
      {tui_key_press('h', kModShift), false, true, false, false},   // now left and right
      {tui_key_press('v', kModShift), false, true, true, false},
      {tui_key_press('v', kModShift), false, false, true, false},  // off
      {tui_key_press(' '), true, false, true, false},
      {tui_key_press('v', kModShift), false, true, true, false},  // restores, then splits
      {tui_key_press(' '), false, false, true, false},            // a split is switched off
      {tui_key_press(' '), true, false, true, false},
      {tui_key_press(kKeyEscape), false, false, true, false},  // Esc restores first
      {tui_key_press(kKeyEscape), false, false, true, true},   // then opens the menu
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    press({s.key});
    EXPECT_EQ(ui_->zoomed, s.zoomed);
    EXPECT_EQ(ui_->split, s.split);
    if (s.split) {
      EXPECT_EQ(ui_->split_horizontal, s.top_bottom);
    }
    EXPECT_EQ(ui_->overlays.menu_open, s.menu);
  }
  EXPECT_EQ(ui_->zoom_kind, static_cast<uint8_t>(PanelKind::Pools));
  EXPECT_EQ(ui_->overlays.menu_cursor, 0);
  EXPECT_FALSE(ui_->overlays.settings_open);
}

TEST_F(TuiKeysTest, TabMovesTheFocusRound) {
  show_only({PanelKind::Stats, PanelKind::Pools, PanelKind::Events});
  press(kKeyTab);
  EXPECT_EQ(focused_panel(*ui_), PanelKind::Pools);
  press(kKeyTab);
  press(kKeyTab);
  EXPECT_EQ(focused_panel(*ui_), PanelKind::Stats);  // wraps
  press(kKeyTab, kModShift);
  EXPECT_EQ(focused_panel(*ui_), PanelKind::Events);
  show_only({PanelKind::Stats});
  press(kKeyTab);
  EXPECT_EQ(ui_->focus, 0);
  ui_->panel_visible.fill(false);
  EXPECT_EQ(focused_panel(*ui_), std::nullopt);
}

TEST_F(TuiKeysTest, MenuAndThemePageByKeys) {
  press(kKeyEscape);  // the menu
  press(kKeyEnter);   // OPTIONS
  press('3');         // Themes
  press(kKeyRight);
  EXPECT_EQ(ui_->settings.color_theme, 1);
  EXPECT_EQ(palette_colour(PaletteSlot::Background), Colour::hex(0x282a36));  // Dracula, at once
  press(kKeyEscape);  // closes the pages and saves
  std::ifstream file(home_ + "/.config/velmor/tui.conf");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\ncolor_theme=Dracula\n"), std::string::npos) << text.str();
  EXPECT_TRUE(ui_->overlays.menu_open);
  press(kKeyEscape);
  EXPECT_FALSE(ui_->overlays.menu_open);
  // QUIT in the menu quits.
  press(kKeyEscape);
  press(kKeyUp);
  EXPECT_TRUE(press(kKeyEnter));
}

TEST_F(TuiKeysTest, PoolsListPagingAndSelection) {
  show_only({PanelKind::Pools});
  uint32_t& cursor = ui_->pools_selected;
  // Three of the fixture's four pools hold a balance; the empty one is listed after e.
  struct Step {
    KeyPress key;
    uint16_t cursor;
  };
  const Step steps[] = {
      {tui_key_press(kKeyPageDown), 2}, {tui_key_press('j'), 2},
      {tui_key_press('k'), 1},          {tui_key_press(kKeyUp), 0},
      {tui_key_press('k'), 0},          {tui_key_press('e'), 0},
      {tui_key_press(kKeyPageDown), 3}, {tui_key_press(kKeyDown), 3},
      {tui_key_press(kKeyPageUp), 0},   {tui_key_press('j'), 1},
  };
  for (const Step& s : steps) {
    press({s.key});
    EXPECT_EQ(cursor, s.cursor);
  }
  EXPECT_TRUE(ui_->show_empty_pools);
  EXPECT_FALSE(ui_->panel_visible[keys_test_index(PanelKind::Detail)]);
  press(kKeyEnter);
  // The second pool by TVL (the largest is USDT/USDC).
  EXPECT_TRUE(ui_->selected_pool.selected);
  EXPECT_EQ(ui_->selected_pool.address, vmr::testing::TuiFixtureKeys::pool_sol_usdc());
  EXPECT_TRUE(ui_->panel_visible[keys_test_index(PanelKind::Detail)]);
  EXPECT_EQ(focused_panel(*ui_), PanelKind::Pools);
  press(kKeyTab);
  EXPECT_EQ(focused_panel(*ui_), PanelKind::Detail);
  press('b');
  EXPECT_FALSE(ui_->selected_pool.selected);
}

TEST_F(TuiKeysTest, TradeTextEntry) {
  show_only({PanelKind::Trade});
  TradeForm& form = ui_->trade;
  press('/');
  EXPECT_TRUE(form.search_open);
  form.list_cursor = 3;
  type("uSd");
  EXPECT_EQ(form.search.view(), "uSd");
  EXPECT_EQ(form.list_cursor, 0);
  type("q?1234567890abcdefgh");  // at most 16 characters
  EXPECT_EQ(form.search.view(), "uSdq?1234567890a");
  press(kKeyBackspace);
  EXPECT_EQ(form.search.view(), "uSdq?1234567890");
  press(kKeyEscape);
  EXPECT_FALSE(form.search_open);
  EXPECT_TRUE(form.search.empty());

  // Enter keeps the text as the list's filter: USDT/USDC and SOL/USDC, not the unknown pair.
  press('/');
  type("usdc");
  press(kKeyEnter);
  EXPECT_FALSE(form.search_open);
  EXPECT_EQ(form.search.view(), "usdc");
  press('j');
  press('j');
  EXPECT_EQ(form.list_cursor, 1);
  press(kKeyEnter);
  EXPECT_TRUE(form.has_pool);
  EXPECT_EQ(form.pool, vmr::testing::TuiFixtureKeys::pool_sol_usdc());
  EXPECT_TRUE(form.search.empty());

  // The order form: only digits and "." reach the amount, 20 at most; Tab edits the price.
  press(kKeyTab);
  EXPECT_EQ(form.focus, 1);
  press('s');
  press('l');
  EXPECT_EQ(form.direction, 1);
  EXPECT_EQ(form.order_type, 1);
  press(kKeyEnter);
  EXPECT_TRUE(form.amount_entry_open);
  type("1x.5-");
  EXPECT_EQ(form.amount.view(), "1.5");
  type("00000000000000000000");
  EXPECT_EQ(form.amount.length, 20);
  press(kKeyTab);
  type("42");
  press(kKeyBackspace);
  EXPECT_EQ(form.price.view(), "4");
  press(kKeyTab);
  press(kKeyBackspace);
  EXPECT_EQ(form.amount.length, 19);
  press(kKeyEscape);
  EXPECT_FALSE(form.amount_entry_open);
  press(kKeyEscape);  // Esc opens the menu: it never reaches the form
  EXPECT_TRUE(ui_->overlays.menu_open);
}

// With the route view on, a character that changes the amount searches the routes again; one
// that a full amount ignores (the rest of a long paste) does not.
TEST_F(TuiKeysTest, AFullAmountIgnoresACharacterWithoutSearchingRoutes) {
  show_only({PanelKind::Trade});
  TradeForm& form = ui_->trade;
  form.focus = 1;
  form.route_view = true;
  form.amount_entry_open = true;
  struct Case {
    size_t length_before;
    bool searched;
  };
  for (const Case c : {Case{19, true}, Case{20, false}}) {
    SCOPED_TRACE(c.length_before);
    form.amount.assign(std::string(c.length_before, '1'));
    form.routes.direct_out = 777;  // a search without a pool empties the comparison
    press('2');
    EXPECT_EQ(form.amount.length, 20);
    EXPECT_EQ(form.routes.direct_out, c.searched ? 0u : 777u);
  }
}

TEST_F(TuiKeysTest, OneConfirmedTradeStartsOneWorker) {
  HeldWorkers workers;
  workers.install(*ui_);
  show_only({PanelKind::Trade});
  TradeForm& form = ui_->trade;
  form.pool = vmr::testing::TuiFixtureKeys::pool_sol_usdc();
  form.has_pool = true;
  form.focus = 1;
  press(kKeyEnter);
  press(kKeyEnter);  // nothing typed: no confirmation
  EXPECT_FALSE(form.confirm_pending);
  type("1.5");
  press(kKeyEnter);
  EXPECT_TRUE(form.confirm_pending);
  press(kKeyEnter);
  EXPECT_EQ(workers.started(1), 1);
  {
    StateLock held(*app_);
    EXPECT_TRUE(form.busy);  // the worker runs until released
  }
  EXPECT_FALSE(form.confirm_pending);
  EXPECT_FALSE(form.amount_entry_open);

  // While it runs, another confirmation starts none: the slot still holds the first thread.
  const std::thread::id first = ui_->trade_worker.thread.get_id();
  press(kKeyEnter);
  press(kKeyEnter);
  EXPECT_TRUE(form.confirm_pending);
  press(kKeyEnter);
  EXPECT_FALSE(form.amount_entry_open);
  EXPECT_EQ(ui_->trade_worker.thread.get_id(), first);

  // Once it has ended, the next confirmation starts the next one.
  workers.release_and_join(*ui_);
  press(kKeyEnter);
  press(kKeyEnter);
  press(kKeyEnter);
  EXPECT_EQ(workers.started(2), 2);
}

TEST_F(TuiKeysTest, MigrationDocsAndCommands) {
  show_only({PanelKind::DeFi});
  press('i');
  EXPECT_EQ(ui_->defi_tab, static_cast<uint8_t>(DefiTab::Mig));
  MigrationView& view = ui_->migration_view;

  // No migration selected: the docs open at the top; "?" closes them again.
  press('?');
  EXPECT_TRUE(view.docs_open);
  EXPECT_EQ(view.docs_scroll, 0);
  EXPECT_FALSE(ui_->overlays.help_open);
  press('?');
  EXPECT_FALSE(view.docs_open);

  // Select the first migration, made type 4 here: its tutorial is at line 208, section 3.
  app_->migrations.entries[0].account.migration_type = 4;
  press('j');
  press('j');
  EXPECT_EQ(view.cursor, 1);  // two migrations
  press('k');
  press(kKeyEnter);
  EXPECT_TRUE(view.selected);
  EXPECT_EQ(view.selected_address, fixture_key(0xC0));
  press('?');
  EXPECT_EQ(view.docs_scroll, 208);
  EXPECT_EQ(view.docs_section, 3);

  // Scrolling follows the sections; the last line shown is line 575.
  struct Step {
    KeyPress key;
    uint16_t scroll;
    uint8_t section;
  };
  const Step steps[] = {
      {tui_key_press(kKeyPageUp), 188, 3},
      {tui_key_press(kKeyPageUp), 168, 3},
      {tui_key_press('k'), 167, 3},
      {tui_key_press('2'), 27, 1},
      {tui_key_press('k'), 26, 0},
      {tui_key_press('5'), 483, 4},
      // Section 6 starts below the lowest scroll position: scrolling there shows section 5.
      {tui_key_press('7'), 556, 6},
      {tui_key_press(kKeyPageDown), 556, 5},
      {tui_key_press('j'), 556, 5},
      {tui_key_press('6'), 528, 5},
      {tui_key_press(kKeyPageDown), 548, 5},
      {tui_key_press(kKeyPageDown), 556, 5},
  };
  for (const Step& s : steps) {
    press({s.key});
    EXPECT_EQ(view.docs_scroll, s.scroll);
    EXPECT_EQ(view.docs_section, s.section);
  }
  EXPECT_FALSE(ui_->panel_visible[keys_test_index(PanelKind::Events)]);  // 5 took no toggle
  press('b');
  EXPECT_FALSE(view.docs_open);
  EXPECT_TRUE(view.selected);  // b closed the docs only

  // A type without a tutorial opens at the list of types.
  app_->migrations.entries[0].account.migration_type = 13;
  press('?');
  EXPECT_EQ(view.docs_scroll, 27);
  EXPECT_EQ(view.docs_section, 1);
  press('?');

  press('p');
  EXPECT_EQ(view.command_hint.view(),
            "vmr migrate pause " + to_base58(fixture_key(0xC0)) + " --keypair <path>");
  press('b');
  EXPECT_FALSE(view.selected);
  press('g');
  EXPECT_EQ(ui_->defi_tab, static_cast<uint8_t>(DefiTab::Gov));
  press('1');  // the docs are closed: 1 toggles Stats
  EXPECT_TRUE(ui_->panel_visible[keys_test_index(PanelKind::Stats)]);
}

TEST_F(TuiKeysTest, DocsSectionsDirectly) {
  MigrationView& view = ui_->migration_view;
  view.docs_page_height = 600;  // taller than the page: never scrolls
  docs_select_section(*ui_, 6);
  EXPECT_EQ(view.docs_scroll, 0);
  EXPECT_EQ(view.docs_section, 6);
  view.docs_page_height = 20;
  docs_select_section(*ui_, 9);  // past the last: the last
  EXPECT_EQ(view.docs_section, 6);
  EXPECT_EQ(view.docs_scroll, 556);
  view.docs_scroll = 111;
  help_section_for_scroll(*ui_);
  EXPECT_EQ(view.docs_section, 2);
  view.docs_scroll = 112;
  help_section_for_scroll(*ui_);
  EXPECT_EQ(view.docs_section, 3);
}

TEST_F(TuiKeysTest, WalletSubTabsCopyAndBundleHints) {
  show_only({PanelKind::Wallet});
  WalletPanel& w = ui_->panels.wallet;
  struct Step {
    KeyPress key;
    uint8_t tab;
  };
  const Step steps[] = {
      {tui_key_press(kKeyTab), 1},   {tui_key_press('l'), 2},
      {tui_key_press(kKeyRight), 3}, {tui_key_press(kKeyTab, kModShift), 2},
      {tui_key_press('h'), 1},       {tui_key_press(kKeyLeft), 0},
      {tui_key_press(kKeyLeft), 5},  {tui_key_press(kKeyTab), 0},
  };
  for (const Step& s : steps) {
    press({s.key});
    EXPECT_EQ(w.sub_tab, s.tab);
  }

  // y with a signing wallet: "Copy not supported", nothing else changes.
  const auto before = w.status.view();
  press('y');
  EXPECT_TRUE(ui_->panels.copy_flash.not_supported);
  EXPECT_GT(ui_->panels.copy_flash.time, 0);
  EXPECT_EQ(w.sub_tab, 0);
  EXPECT_EQ(w.status.view(), before);

  // Balances: the token cursor stays within the two token balances.
  press('j');
  press('j');
  EXPECT_EQ(w.token_cursor, 1);
  // Staking: the cursor stays within the LP positions; c and x need their action bit.
  w.sub_tab = static_cast<uint8_t>(WalletTab::Staking);
  w.lp_count = 2;
  w.lp_positions[0].actions = 2;  // unstake only
  w.lp_positions[1].actions = 3;
  press('c');
  EXPECT_EQ(w.pending_staking_action, 0);
  press('x');
  EXPECT_EQ(w.pending_staking_action, 2);
  press('j');
  press('j');
  EXPECT_EQ(w.lp_selected, 1);
  press('c');
  EXPECT_EQ(w.pending_staking_action, 1);

  w.sub_tab = static_cast<uint8_t>(WalletTab::Bundle);
  press('n');
  EXPECT_EQ(w.status.view(), "CLI: vmr wallet bundle create <name> <count> [--fund <sol>]");
  press('d');
  EXPECT_EQ(w.status.view(), "CLI: vmr wallet distribute <amount> [--to label1,label2]");
  press('c');
  EXPECT_EQ(w.status.view(), "CLI: vmr wallet bundle consolidate <name> [--to label]");
  EXPECT_EQ(w.status_kind, 0);
}

TEST_F(TuiKeysTest, DefiTabsAndAiModes) {
  show_only({PanelKind::DeFi, PanelKind::AI});
  const std::string_view letters = "fgmoclvi";
  for (size_t i = 0; i < letters.size(); ++i) {
    press(static_cast<uint32_t>(letters[i]));
    EXPECT_EQ(ui_->defi_tab, i);
  }
  press(kKeyTab);
  EXPECT_EQ(focused_panel(*ui_), PanelKind::AI);
  app_->feed.selected_post = 7;
  const std::string_view modes = "trsd";
  for (size_t i = modes.size(); i-- > 0;) {
    press(static_cast<uint32_t>(modes[i]));
    EXPECT_EQ(ui_->ai_mode, i);
    EXPECT_EQ(app_->feed.selected_post, 0);  // the board post cursor starts over
  }
}

}  // namespace
}  // namespace vmr::tui

// The Telegram bot against the Bot API stand-in (tests/service/telegram.mjs) and a local node on
// the fixed localhost port, which `-n localhost` reads: pools, a migration pool and a wallet
// preloaded once for the binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "social/social.hpp"
#include "social/telegram/bot.hpp"
#include "social/telegram/views.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/child_server.hpp"
#include "support/command_context.hpp"
#include "support/node_accounts.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_shapes.hpp"
#include "support/service_stand_in.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

using nlohmann::json;

constexpr int kFixedLocalhostPort = 8899;
constexpr std::string_view kToken = "123456:TEST-token";
constexpr int64_t kChat = 4242;

Pubkey pool_address(int i) { return fixture_key(static_cast<uint8_t>(100 + i)); }
const Pubkey kEmptyPool = fixture_key(120);
const Pubkey kMigration = fixture_key(130);
const Pubkey kWallet = fixture_key(140);

std::string short_text(const std::string& t) {
  return t.substr(0, 4) + ".." + t.substr(t.size() - 4);
}
std::string label(const Pubkey& mint) {
  const std::string t = to_base58(mint);
  return t.substr(0, 4) + ".." + t.substr(t.size() - 2);
}

PoolFields counted_pool(int i) {
  PoolFields f;
  f.mint0 = fixture_key(static_cast<uint8_t>(10 + 2 * i));
  f.mint1 = fixture_key(static_cast<uint8_t>(11 + 2 * i));
  return f;
}

MigrationFields migration_fields() {
  MigrationFields f;
  f.total_migrated_old = 1'500'000'000;
  f.total_deposited_new = 10'000'000'000;
  f.total_migrated_new = 2'500'000'000;
  return f;
}

std::string pools_page_line(int number, int pool) {
  const PoolFields f = counted_pool(pool);
  return std::to_string(number) + ". *" + label(f.mint0) + "/" + label(f.mint1) + "* `" +
         short_text(to_base58(pool_address(pool))) + "` 4bps\n";
}

class TelegramBotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = make_temp_dir();
    const Pubkey& program = default_program_id();
    std::vector<std::string> accounts;
    for (int i = 0; i < 6; ++i) {
      accounts.push_back(
          node_account_json(pool_address(i), program, pool_account(counted_pool(i)).bytes()));
    }
    PoolFields empty;
    empty.balance0 = 0;
    empty.balance1 = 0;
    accounts.push_back(node_account_json(kEmptyPool, program, pool_account(empty).bytes()));
    accounts.push_back(
        node_account_json(kMigration, program, migration_pool_account(migration_fields()).bytes()));
    accounts.push_back(node_account_json(kWallet, Pubkey{}, {}, 2'500'000'000));
    std::ofstream(dir + "/accounts.json")
        << R"({"programId":")" << kDefaultProgramIdText << R"(","accounts":)"
        << node_accounts_json(accounts) << "}";
    ChildServerOptions node;
    node.argv =
        node_script_argv("node.mjs", {"--port", std::to_string(kFixedLocalhostPort), "--ready-file",
                                      dir + "/ready", "--accounts", dir + "/accounts.json"});
    node.ready_file = dir + "/ready";
    node_ = new ChildServer(node);
    // The order in which the node lists the pools, which the pages follow.
    const std::array filters{AccountFilter::data_size(1024)};
    auto listed = rpc_get_program_accounts(RpcClient{"http://127.0.0.1:8899"}, program,
                                           std::span<const AccountFilter>(filters));
    ASSERT_TRUE(listed);
    for (const ProgramAccount& a : *listed) {
      for (int i = 0; i < 6; ++i) {
        if (a.pubkey == pool_address(i)) node_order_.push_back(i);
      }
    }
    ASSERT_EQ(node_order_.size(), 6u);
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }

  TelegramBotTest()
      : service_(ServiceStandIn::instance()),
        settings_(Settings()
                      .set(Setting::TelegramApiUrl, service_.url())
                      .set(Setting::TelegramBotToken, std::string(kToken))) {
    CapturedStderr banner;
    std::vector<std::string_view> words{"-n", "localhost"};
    Context ctx = command_context_with(settings_);
    ctx.set_sleeper([this](uint64_t ms) { sleeps_.push_back(ms); });
    auto started = telegram_start(ctx, words);
    EXPECT_TRUE(started && *started);
    if (started && *started) bot_ = std::move(**started);
  }

  void queue(const std::vector<json>& updates) {
    json body = json::object();
    body["updates"] = json::array();
    for (const json& u : updates) body["updates"].push_back(u);
    service_.admin("POST", "/admin/telegram", body.dump());
  }
  // The request bodies the bot POSTed to `method`, as sent.
  std::vector<std::string> raw_posted(std::string_view method) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : service_.requests()) {
      if (r.method == "POST" && r.path.ends_with("/" + std::string(method))) out.push_back(r.body);
    }
    return out;
  }
  // The bodies the bot POSTed to `method`, in order.
  std::vector<json> posted(std::string_view method) {
    std::vector<json> out;
    for (const RecordedRequest& r : service_.requests()) {
      if (r.method == "POST" && r.path.ends_with("/" + std::string(method))) {
        out.push_back(json::parse(r.body));
      }
    }
    return out;
  }
  // The bot's clock moves only while it sleeps, and each sleep is recorded: waits of seconds cost
  // no real time.
  void use_test_clock() {
    bot_.seams.clock = [this] { return now_; };
    bot_.seams.sleeper = [this](uint64_t ms) {
      sleeps_.push_back(ms);
      now_ += static_cast<int64_t>(ms);
    };
  }
  // Nothing scripted or recorded, and the bot as after a poll that succeeded.
  void restart_polls() {
    service_.reset();
    bot_.blind = false;
    bot_.backoff_ms = 0;
    sleeps_.clear();
  }
  std::vector<std::string> polls() {
    std::vector<std::string> out;
    for (const RecordedRequest& r : service_.requests()) {
      if (r.path.find("/getUpdates") != std::string::npos) out.push_back(r.path);
    }
    return out;
  }
  static json message(int64_t id, std::string_view text) {
    return {{"update_id", id},
            {"message", {{"message_id", id}, {"chat", {{"id", kChat}}}, {"text", text}}}};
  }
  static json press(int64_t id, std::string_view data) {
    return {{"update_id", id},
            {"callback_query",
             {{"id", "cb" + std::to_string(id)},
              {"data", data},
              {"message", {{"chat", {{"id", kChat}}}}}}}};
  }

  // The first page of pools, in the node's order.
  static std::string pools_page_0() {
    std::string page = "*Velmor Pools* (page 1)\n\n";
    for (int n = 0; n < 5; ++n) page += pools_page_line(n + 1, node_order_[n]);
    return page + "\nTotal: 6 pools";
  }

  static ChildServer* node_;
  static std::vector<int> node_order_;
  ServiceStandIn& service_;
  // The stand-in as Telegram's API, and the bot's token.
  Settings settings_;
  TelegramBot bot_;
  std::vector<uint64_t> sleeps_;
  int64_t now_ = 1'700'000'000'000;  // the test clock's time
};

ChildServer* TelegramBotTest::node_ = nullptr;
std::vector<int> TelegramBotTest::node_order_;

std::string pool_detail(int pool) {
  const PoolFields f = counted_pool(pool);
  const std::string l0 = label(f.mint0), l1 = label(f.mint1);
  return "`" + short_text(to_base58(pool_address(pool))) + "`\n*" + l0 + "/" + l1 +
         "* (Stable)\nBalance: 1.0000 " + l0 + " / 2.0000 " + l1 + "\nFee: 4 bps | Amp: 100";
}

std::string pool_keyboard(const std::string& a) {
  return R"({"inline_keyboard":[[{"text":"Detail","callback_data":"pool:)" + a +
         R"("},{"text":"Quote 0>1","callback_data":"quote0:)" + a +
         R"("},{"text":"Quote 1>0","callback_data":"quote1:)" + a + R"("}]]})";
}

TEST_F(TelegramBotTest, StartReadsTheNetworkAndNeedsTheToken) {
  EXPECT_EQ(bot_.rpc.url, "http://127.0.0.1:8899");
  EXPECT_EQ(bot_.api_base, service_.url());
  struct Case {
    std::vector<std::string_view> words;
    std::string rpc;
  };
  const Case cases[] = {
      {{}, settings_.value(Setting::DevnetRpcUrl)},
      {{"-n", "mainnet"}, settings_.value(Setting::MainnetRpcUrl)},
      {{"-n"}, settings_.value(Setting::DevnetRpcUrl)},
  };
  for (const Case& c : cases) {
    CapturedStderr err;
    auto started = telegram_start(command_context_with(settings_), c.words);
    ASSERT_TRUE(started && *started);
    EXPECT_EQ((*started)->rpc.url, c.rpc);
    EXPECT_EQ(err.text.find(kToken), std::string::npos);
    EXPECT_TRUE(
        err.text.ends_with("Press Ctrl+C to stop.\n\nVelmor Telegram Bot started\n"
                           "Polling for updates...\n"));
  }
  // A network the bot does not know is refused as the global flag refuses it, not read as devnet.
  for (const std::string_view word : {"mainnet-beta", "Mainnet", "mainet", "devnet "}) {
    SCOPED_TRACE(word);
    CapturedStderr err;
    std::vector<std::string_view> words{"-n", word};
    auto started = telegram_start(command_context_with(settings_), words);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), Error::InvalidArgument);
    EXPECT_EQ(err.text, "Error: Invalid network '" + std::string(word) +
                            "'. Must be: mainnet, devnet, testnet, or localhost\n");
  }
  {
    CapturedStderr err;
    std::vector<std::string_view> words{"-h"};
    auto started = telegram_start(command_context_with(settings_), words);
    ASSERT_TRUE(started);
    EXPECT_FALSE(*started);
    EXPECT_TRUE(err.text.starts_with("Velmor Telegram Bot\n\nRuns a Telegram bot"));
  }
  settings_.unset(Setting::TelegramBotToken);
  CapturedStderr err;
  auto r = run_telegram_bot(command_context_with(settings_), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::MissingToken);
  EXPECT_EQ(err.text,
            "Error: TELEGRAM_BOT_TOKEN environment variable not set.\n"
            "Get a token from @BotFather on Telegram, then:\n"
            "  export TELEGRAM_BOT_TOKEN=<your_token>\n  vmr telegram\n");
}

// A token holding what no bot token holds (a recovery phrase, an address, a control) is refused
// before any request, and not shown; one of a token's characters is taken, and whatever it is, no
// refusal of the address it makes shows it: no secret and no raw control reaches the terminal.
TEST_F(TelegramBotTest, ATokenIsNeverShown) {
  for (const SecretShape& shape : secret_shapes("127.0.0.1:1")) {
    SCOPED_TRACE(shape.word);
    Context ctx =
        command_context_with(Settings(settings_).set(Setting::TelegramBotToken, shape.word));
    ctx.set_sleeper([](uint64_t) {});
    CapturedStderr err;
    auto started = telegram_start(ctx, {});
    const bool token_characters = std::ranges::all_of(shape.word, [](char c) {
      return is_ascii_letter(c) || is_ascii_digit(c) || c == ':' || c == '-' || c == '_';
    });
    if (started && *started) telegram_poll_once(**started);
    EXPECT_EQ(started.has_value(), token_characters);
    if (!token_characters) {
      EXPECT_EQ(err.text,
                "Error: TELEGRAM_BOT_TOKEN holds a character no bot token holds (a token is "
                "letters, digits, ':', '-' and '_'); it is not shown.\n");
    }
    for (const std::string& secret : shape.secrets) {
      EXPECT_EQ(err.text.find(secret), std::string::npos) << err.text;
    }
    for (const std::string& bytes : raw_controls()) {
      EXPECT_EQ(err.text.find(bytes), std::string::npos) << err.text;
    }
  }
}

TEST_F(TelegramBotTest, AnswersEachCommand) {
  const std::string pool0 = to_base58(pool_address(0));
  const std::string migration = to_base58(kMigration);
  const std::string wallet = to_base58(kWallet);
  const MigrationFields m = migration_fields();
  const std::string pools_page = pools_page_0();
  const std::string next = R"({"inline_keyboard":[[{"text":"Next","callback_data":"pools:1"}]]})";
  const std::string migrations_page = "*Migrations* (page 1)\n\n1. *" + label(m.old_mint) + ">" +
                                      label(m.new_mint) + "* `" + short_text(migration) +
                                      "` [Vesting] ACTIVE\n\nTotal: 1 migrations";
  const std::string quoted = "\"" + std::string(40, 'A');
  struct Case {
    std::string text;
    std::string reply;
    std::string markup = "{}";
  };
  const std::string unknown = "Unknown command. Try /help";
  const std::vector<Case> cases = {
      {"/start", std::string(kTelegramHelpText), std::string(kTelegramMainKeyboard)},
      {"/help", std::string(kTelegramHelpText), std::string(kTelegramMainKeyboard)},
      {"/pools", pools_page, next},
      {"Pools", pools_page, next},
      {"/pool", unknown},
      {"/pool abc", "Usage: /pool <pool\\_address>"},
      {"/pool  " + pool0 + "  ", pool_detail(0), pool_keyboard(pool0)},
      // Where an address was asked, a text that could be none comes back only as its length: no
      // markup, no link and no buttons.
      {"/pool " + quoted,
       "Invalid pool address: <not an address: " + std::to_string(quoted.size()) + " characters>"},
      {"/wallet *bold* _it_ `code` [x] (y) [click here]",
       "Invalid wallet address: <not an address: 39 characters>"},
      {"/pool [click here](http://evil.example/x)",
       "Invalid pool address: <not an address: 35 characters>"},
      {"/wallet *bold* _it_ `code` [x](http://evil.example)",
       "Invalid wallet address: <not an address: 43 characters>"},
      {"/migrate [x](http://evil.example/aaaaaaaaaaaaaaa)",
       "Invalid address: <not an address: 40 characters>"},
      {"/wallet " + wallet, "*Wallet*: `" + short_text(wallet) + "`\nSOL Balance: *2.5000*"},
      {"/wallet abc", "Usage: /wallet <wallet\\_address>"},
      {"/migrate", migrations_page},
      {"Migrate", migrations_page},
      {"/migrate " + migration,
       "`" + short_text(migration) + "`\n*" + label(m.old_mint) + " > " + label(m.new_mint) +
           "* Migration\nType: [3] Vesting\nStatus: *ACTIVE*\nFlags: VEST\nMigrated: 1.5000 " +
           label(m.old_mint) + "\nDeposited: 10.0000 " + label(m.new_mint) +
           "\nRemaining: 7.5000 " + label(m.new_mint) + "\nUsers: 4 | Txs: 5"},
      {"/migrate short", "Usage: /migrate <pool\\_address>"},
      {"Wallet", "Send /wallet <address> to check balances."},
      {"/farm", unknown},
      {"Farms", unknown},
      {"VPools", unknown},
      {"Gov", unknown},
  };
  std::vector<json> updates;
  for (size_t i = 0; i < cases.size(); ++i) updates.push_back(message(10 + i, cases[i].text));
  updates.push_back({{"message", {{"chat", {{"id", kChat}}}, {"text", "/help"}}}});  // no id
  queue(updates);
  telegram_poll_once(bot_);
  const std::vector<json> sent = posted("sendMessage");
  const std::vector<std::string> bodies = raw_posted("sendMessage");
  ASSERT_EQ(sent.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(sent[i]["chat_id"], kChat);
    EXPECT_EQ(sent[i]["text"], cases[i].reply);
    EXPECT_EQ(sent[i]["parse_mode"], "Markdown");
    EXPECT_TRUE(
        bodies[i].ends_with(R"(","parse_mode":"Markdown","reply_markup":)" + cases[i].markup + "}"))
        << bodies[i];
    for (const json& row : sent[i]["reply_markup"].value("inline_keyboard", json::array())) {
      for (const json& button : row) {
        EXPECT_LE(button["callback_data"].get<std::string>().size(), kTelegramCallbackDataMax);
      }
    }
  }
  // The key order of the request body is fixed.
  const std::string first_body = service_.requests()[1].body;
  EXPECT_TRUE(first_body.starts_with(R"({"chat_id":4242,"text":"*Velmor Bot*)")) << first_body;
  EXPECT_TRUE(sleeps_.empty());
  // The next poll confirms every handled update.
  queue({message(100, "Wallet")});
  telegram_poll_once(bot_);
  const auto p = polls();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(p[0].find("/getUpdates?offset=1&timeout=30"), std::string::npos);
  EXPECT_NE(p[1].find("offset=" + std::to_string(10 + cases.size())), std::string::npos);
}

TEST_F(TelegramBotTest, AnswersEachButton) {
  const std::string pool0 = to_base58(pool_address(0));
  const std::string migration = to_base58(kMigration);
  queue({press(1, "pools:1"), press(2, "pools:x"), press(3, "pool:" + pool0),
         press(4, "quote0:" + pool0), press(5, "quote1:" + pool0), press(6, "migrations:0"),
         press(7, "mig:" + migration), press(8, "farm:1")});
  telegram_poll_once(bot_);
  const std::vector<json> sent = posted("sendMessage");
  const std::vector<std::string> bodies = raw_posted("sendMessage");
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0]["text"], "*Velmor Pools* (page 2)\n\n" + pools_page_line(6, node_order_[5]) +
                                 "\nTotal: 6 pools");
  EXPECT_TRUE(bodies[0].ends_with(
      R"("reply_markup":{"inline_keyboard":[[{"text":"Prev","callback_data":"pools:0"}]]}})"));
  EXPECT_EQ(sent[1]["text"], pools_page_0());
  EXPECT_EQ(sent[2]["text"], pool_detail(0));
  EXPECT_TRUE(bodies[2].ends_with(R"("reply_markup":)" + pool_keyboard(pool0) + "}"));
  EXPECT_TRUE(sent[3]["text"].get<std::string>().starts_with("*Migrations* (page 1)"));
  EXPECT_TRUE(bodies[3].ends_with(R"("reply_markup":{}})"));
  EXPECT_TRUE(sent[4]["text"].get<std::string>().starts_with("`" + short_text(migration)));
  // Every press is answered, those that send nothing included.
  const std::vector<json> answered = posted("answerCallbackQuery");
  ASSERT_EQ(answered.size(), 8u);
  for (size_t i = 0; i < answered.size(); ++i) {
    EXPECT_EQ(answered[i].dump(), R"({"callback_query_id":"cb)" + std::to_string(i + 1) + "\"}");
  }
}

TEST_F(TelegramBotTest, BlindOnceThenRecoveredWithBackOff) {
  service_.admin("POST", "/admin/telegram", R"({"revoked":true})");
  CapturedStderr err;
  for (int i = 0; i < 9; ++i) telegram_poll_once(bot_);
  EXPECT_EQ(err.text,
            "Telegram getUpdates failed (HttpError) — the bot is BLIND, not idle.\n"
            "  Check TELEGRAM_BOT_TOKEN; a revoked token answers 401 and curl exits 0.\n");
  EXPECT_EQ(sleeps_,
            (std::vector<uint64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  service_.admin("POST", "/admin/telegram", R"({"revoked":false})");
  sleeps_.clear();
  err.text.clear();
  // Each poll finds an update waiting, so that none is held for its long-poll time-out.
  queue({message(1, "Wallet")});
  telegram_poll_once(bot_);
  queue({message(2, "Wallet")});
  telegram_poll_once(bot_);
  EXPECT_EQ(err.text, "Telegram getUpdates recovered.\n");
  EXPECT_TRUE(sleeps_.empty());
  // A new failure starts the back-off again from the first step.
  service_.admin("POST", "/admin/telegram", R"({"revoked":true})");
  telegram_poll_once(bot_);
  EXPECT_EQ(sleeps_, std::vector<uint64_t>{1000});
}

// A reply that is not the API's {"ok":true,"result":[...]} is a failed poll: the bot says so once
// and backs off, instead of polling again at once.
TEST_F(TelegramBotTest, ReplyThatIsNotTheApisObjectBacksOff) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"<html><body>Bad Gateway</body></html>", "BadResponse"},
      {R"({"ok":false})", "ApiError"},
      {R"({"ok":false,"error_code":409,"description":"Conflict"})", "ApiError"},
      {R"({"ok":true})", "BadResponse"},
      {R"({"ok":true,"result":{}})", "BadResponse"},
      {"[]", "BadResponse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    restart_polls();
    service_.script({.method = "GET", .path = "/bot*", .body = c.body, .count = 3});
    CapturedStderr err;
    for (int i = 0; i < 3; ++i) telegram_poll_once(bot_);
    EXPECT_EQ(sleeps_, (std::vector<uint64_t>{1000, 2000, 4000}));
    EXPECT_EQ(err.text, "Telegram getUpdates failed (" + c.error +
                            ") — the bot is BLIND, not idle.\n"
                            "  Check TELEGRAM_BOT_TOKEN; a revoked token answers 401 and curl "
                            "exits 0.\n");
    EXPECT_EQ(polls().size(), 3u);
  }
}

// A poll that brings nothing the bot can act on (an empty result answered at once, items that
// are not updates, ids that are not integers) is followed by the next a second after it began, not
// at once. The bot's clock moves only while it sleeps, so six seconds cost no real time.
TEST_F(TelegramBotTest, PollsThatBringNothingAreASecondApart) {
  const std::string wallet_message =
      R"("message":{"message_id":1,"chat":{"id":4242},"text":"Wallet"})";
  const std::vector<std::string> results = {
      "[]",
      "[1,2,3]",
      R"([null,"x",{}])",
      R"([{"update_id":"7",)" + wallet_message + "}]",
      R"([{"update_id":1.5,)" + wallet_message + "}]",
  };
  int64_t now = 1'700'000'000'000;
  bot_.seams.clock = [&now] { return now; };
  bot_.seams.sleeper = [&now](uint64_t ms) { now += static_cast<int64_t>(ms); };
  for (const std::string& result : results) {
    SCOPED_TRACE(result);
    service_.reset();
    bot_.offset = 0;
    service_.script({.method = "GET",
                     .path = "/bot*",
                     .body = R"({"ok":true,"result":)" + result + "}",
                     .always = true});
    const int64_t start = now;
    // Bounded, so that a bot that never waits ends the loop too.
    for (int i = 0; i < 20 && now - start <= 6000; ++i) telegram_poll_once(bot_);
    EXPECT_LE(polls().size(), 7u);
    EXPECT_GE(now - start, 6000);
    EXPECT_TRUE(posted("sendMessage").empty());
    EXPECT_EQ(bot_.offset, 0);
  }
  // Among such items an update is handled at once, and the offset moves past its id.
  service_.reset();
  service_.script({.method = "GET",
                   .path = "/bot*",
                   .body = R"({"ok":true,"result":[{"update_id":"9",)" + wallet_message +
                           R"(},3,{"update_id":5,)" + wallet_message + R"(},{"update_id":2.5}]})"});
  const int64_t before = now;
  telegram_poll_once(bot_);
  EXPECT_EQ(now, before);
  EXPECT_EQ(bot_.offset, 5);
  EXPECT_EQ(posted("sendMessage").size(), 1u);
}

// Every button press is answered, so that no button spins: with the failure's text when the read
// behind its reply failed (the node is down), and also when it came without a message to reply to.
TEST_F(TelegramBotTest, EveryPressIsAnsweredWithTheReadsFailure) {
  const std::string pool0 = to_base58(pool_address(0));
  struct Case {
    json press;
    std::string reply;  // empty: none sent
    std::string answer;
  };
  json inline_press = press(4, "pool:" + pool0);
  inline_press["callback_query"].erase("message");
  inline_press["callback_query"]["inline_message_id"] = "im1";
  const std::vector<Case> cases = {
      {press(1, "pool:" + pool0), "Failed to fetch pool data.",
       R"({"callback_query_id":"cb1","text":"Failed to fetch pool data."})"},
      {press(2, "pools:0"), "Failed to fetch pools. Check network connection.",
       R"({"callback_query_id":"cb2","text":"Failed to fetch pools. Check network connection."})"},
      {press(3, "mig:" + to_base58(kMigration)), "Failed to fetch migration pool.",
       R"({"callback_query_id":"cb3","text":"Failed to fetch migration pool."})"},
      {inline_press, "", R"({"callback_query_id":"cb4"})"},
  };
  bot_.rpc.url = "http://127.0.0.1:1";
  CapturedStderr err;  // the RPC client's own lines
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press.dump());
    service_.reset();
    queue({c.press});
    telegram_poll_once(bot_);
    const std::vector<json> sent = posted("sendMessage");
    ASSERT_EQ(sent.size(), c.reply.empty() ? 0u : 1u);
    if (!c.reply.empty()) {
      EXPECT_EQ(sent[0]["text"], c.reply);
    }
    EXPECT_EQ(raw_posted("answerCallbackQuery"), std::vector<std::string>{c.answer});
  }
}

// A reply past the Bot API's limit of 4096 characters (UTF-16 code units) is cut at a character
// boundary, never through an escape, and says so; one within the limit goes whole, however many
// bytes its characters take.
TEST_F(TelegramBotTest, RepliesPastTheLimitAreCut) {
  const std::string note = "\n\n(cut: longer than Telegram's 4096-character limit)";
  const size_t room = kTelegramTextMax - note.size();
  auto repeat = [](std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"at the limit", std::string(4096, 'a'), std::string(4096, 'a')},
      {"one past it", std::string(4097, 'a'), std::string(room, 'a') + note},
      {"2,000 three-byte characters", repeat("€", 2000), repeat("€", 2000)},
      {"characters past U+FFFF count twice", repeat("😀", 2100), repeat("😀", room / 2) + note},
      {"an escape split at the cut", "a" + repeat("\\_", 3000),
       "a" + repeat("\\_", (room - 1) / 2) + note},
      {"an escape whole before the cut", "ab" + repeat("\\_", 3000),
       "ab" + repeat("\\_", (room - 2) / 2) + note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(telegram_message_text(c.text), c.sent);
  }
  // A 5,000-character /pool argument is no address: it comes back as its length alone, in a
  // valid request.
  queue({message(1, "/pool " + std::string(5000, 'x'))});
  telegram_poll_once(bot_);
  const std::vector<json> sent = posted("sendMessage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["text"], "Invalid pool address: <not an address: 5000 characters>");
}

TEST_F(TelegramBotTest, TokenIsInNoChildsArguments) {
  // A curl that records its arguments, then runs the real one.
  const std::string dir = make_temp_dir();
  std::string real_curl;
  for (const std::string prefix : {"/usr/bin/curl", "/bin/curl", "/usr/local/bin/curl"}) {
    if (::access(prefix.c_str(), X_OK) == 0) {
      real_curl = prefix;
      break;
    }
  }
  ASSERT_FALSE(real_curl.empty());
  write_script(dir + "/curl",
               "printf '%s\\n' \"$@\" >> \"" + dir + "/args\"\nexec " + real_curl + " \"$@\"\n");
  ScopedEnv path("PATH", dir + ":" + std::string(std::getenv("PATH")));
  queue({message(1, "/pools"), press(2, "quote0:x")});
  CapturedStderr err;
  telegram_poll_once(bot_);
  ASSERT_EQ(posted("sendMessage").size(), 1u);
  ASSERT_EQ(posted("answerCallbackQuery").size(), 1u);
  const std::string args = read_file(dir + "/args");
  EXPECT_FALSE(args.empty());
  EXPECT_EQ(args.find(kToken), std::string::npos) << args;
  EXPECT_EQ(args.find("TEST-token"), std::string::npos);
  EXPECT_EQ(err.text.find("TEST-token"), std::string::npos);
}

TEST_F(TelegramBotTest, FailedReplyIsReportedAndTheBotGoesOn) {
  service_.script({.method = "POST", .path = "/bot*", .status = 500, .body = "{}", .count = 2});
  queue({press(1, "pools:0"), message(2, "Wallet")});
  CapturedStderr err;
  telegram_poll_once(bot_);
  EXPECT_EQ(err.text,
            "Telegram sendMessage to 4242 FAILED (HttpError) — the reply was not delivered.\n"
            "Telegram answerCallbackQuery FAILED (HttpError) — the button will spin.\n");
  EXPECT_EQ(posted("sendMessage").size(), 2u);
  EXPECT_EQ(bot_.offset, 2);
  // A reply whose request cannot be built is reported too.
  err.text.clear();
  bot_.token = std::string(300, 't');
  EXPECT_FALSE(telegram_send_message(bot_, kChat, "hi", "{}"));
  EXPECT_EQ(err.text,
            "Telegram sendMessage to 4242 FAILED (FormatError) — the reply was not delivered.\n");
}

// Each poll asks for the greatest update_id seen + 1. An id with no successor in 64 signed bits
// cannot be confirmed: its update is skipped with a warning and the offset never overflows. The
// replies are scripted so that the ids reach the bot exactly as written.
TEST_F(TelegramBotTest, UpdateIdsAtTheEdgeNeverOverflowTheOffset) {
  struct Case {
    std::string id;  // as the reply writes it
    bool handled;
    int64_t offset;  // after the update
  };
  const std::vector<Case> cases = {
      {"9223372036854775806", true, INT64_MAX - 1},
      {"9223372036854775807", false, 0},
      {"9223372036854775808", false, 0},
      {"18446744073709551615", false, 0},
      {"-9223372036854775808", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    service_.reset();
    bot_.offset = 0;
    bot_.last_update_id.reset();
    const std::string update = R"({"update_id":)" + c.id +
                               R"(,"message":{"message_id":1,"chat":{"id":4242},"text":"Wallet"}})";
    service_.script(
        {.method = "GET", .path = "/bot*", .body = R"({"ok":true,"result":[)" + update + "]}"});
    service_.script({.method = "GET", .path = "/bot*", .body = R"({"ok":true,"result":[]})"});
    CapturedStderr err;
    telegram_poll_once(bot_);
    telegram_poll_once(bot_);
    EXPECT_EQ(posted("sendMessage").size(), c.handled ? 1u : 0u);
    EXPECT_EQ(bot_.offset, c.offset);
    const auto p = polls();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NE(p[1].find("offset=" + std::to_string(c.offset + 1) + "&"), std::string::npos) << p[1];
    EXPECT_EQ(
        err.text,
        c.handled ? "" : "Telegram update " + c.id + " skipped: no offset can follow its id.\n");
  }
}

// Updates that bring nothing the bot can act on leave the polls a second apart even when each poll
// brings a new one, so that the offset moves: a Bot API that answers every poll at once with such
// an update is not asked again and again without pause.
TEST_F(TelegramBotTest, UpdatesWithNothingToActOnLeavePollsASecondApartWhateverTheirIds) {
  use_test_clock();
  const std::string chat = R"("chat":{"id":4242})";
  struct Case {
    const char* name;
    std::string update;  // "{id}" stands for the update's id
  };
  const std::vector<Case> cases = {
      {"an id alone", R"({"update_id":{id}})"},
      {"an edited message",
       R"({"update_id":{id},"edited_message":{"message_id":1,)" + chat + R"(,"text":"/pools"}})"},
      {"a message without text",
       R"({"update_id":{id},"message":{"message_id":1,)" + chat + R"(,"photo":[]}})"},
      {"a channel post",
       R"({"update_id":{id},"channel_post":{"message_id":1,)" + chat + R"(,"text":"/pools"}})"},
      {"a press with neither an id nor a reply",
       R"({"update_id":{id},"callback_query":{"data":"quote0:x","message":{)" + chat + "}}}"},
  };
  int64_t next_id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    sleeps_.clear();
    // Each poll is answered at once with a new update.
    const int64_t first_id = next_id;
    std::vector<ScriptedReply> replies;
    for (int i = 0; i < 20; ++i) {
      std::string update = c.update;
      update.replace(update.find("{id}"), 4, std::to_string(next_id++));
      replies.push_back(
          {.method = "GET", .path = "/bot*", .body = R"({"ok":true,"result":[)" + update + "]}"});
    }
    service_.script(replies);
    const int64_t start = now_;
    // Bounded, so that a bot that never waits ends the loop too.
    for (int i = 0; i < 20 && now_ - start <= 6000; ++i) telegram_poll_once(bot_);
    const size_t polled = polls().size();
    EXPECT_LE(polled, 7u);
    EXPECT_GE(now_ - start, 6000);
    EXPECT_EQ(sleeps_, std::vector<uint64_t>(polled, kTelegramIdlePollMs));
    EXPECT_TRUE(posted("sendMessage").empty());
    EXPECT_TRUE(posted("answerCallbackQuery").empty());
    // The offset still moves past each update.
    EXPECT_EQ(bot_.offset, first_id + static_cast<int64_t>(polled) - 1);
  }
}

// An update is answered once: the API sending it again, or a reply that repeats it or holds one
// below the last taken, gets no second answer, and such a poll counts as bringing nothing.
TEST_F(TelegramBotTest, AReplayedUpdateIsAnsweredOnce) {
  use_test_clock();
  // The API answers every poll with the same update, whatever offset it is asked for.
  service_.script({.method = "GET",
                   .path = "/bot*",
                   .body = R"({"ok":true,"result":[)" + message(5, "Wallet").dump() + "]}",
                   .always = true});
  telegram_poll_once(bot_);
  EXPECT_TRUE(sleeps_.empty());
  const int64_t start = now_;
  for (int i = 0; i < 20 && now_ - start <= 6000; ++i) telegram_poll_once(bot_);
  EXPECT_EQ(posted("sendMessage").size(), 1u);
  const auto p = polls();
  EXPECT_LE(p.size(), 1u + 7u);
  for (size_t i = 1; i < p.size(); ++i) {
    EXPECT_NE(p[i].find("offset=6&"), std::string::npos) << p[i];
  }
  EXPECT_EQ(bot_.offset, 5);

  service_.reset();
  sleeps_.clear();
  const json result = {message(7, "Wallet"), message(6, "/pools"), message(7, "/pools"),
                       press(9, "quote0:x"), press(9, "quote0:x"), message(10, "Wallet")};
  service_.script(
      {.method = "GET", .path = "/bot*", .body = R"({"ok":true,"result":)" + result.dump() + "}"});
  telegram_poll_once(bot_);
  const std::vector<json> sent = posted("sendMessage");
  ASSERT_EQ(sent.size(), 2u);
  for (const json& m : sent) EXPECT_EQ(m["text"], "Send /wallet <address> to check balances.");
  EXPECT_EQ(raw_posted("answerCallbackQuery"),
            std::vector<std::string>{R"({"callback_query_id":"cb9"})"});
  EXPECT_EQ(bot_.offset, 10);
  EXPECT_TRUE(sleeps_.empty());
}

// A refusal's retry_after (a 429, or any reply whose "ok" is false) holds the bot that long: the
// next poll after a refused one, and the next reply after a refused one.
TEST_F(TelegramBotTest, TheWaitARefusalAsksForIsHonoured) {
  use_test_clock();
  const std::string too_many =
      R"({"ok":false,"error_code":429,"description":"Too Many Requests: retry after 5",)"
      R"("parameters":{"retry_after":5}})";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::vector<uint64_t> sleeps;  // after each of four refused polls
  };
  const std::vector<Case> cases = {
      // The back-off steps (1, 2, 4, 8 s) wait longer only when they are longer.
      {"a 429 asking for 5 s", 429, too_many, {5000, 5000, 5000, 8000}},
      {"ok:false with a 200 status", 200, too_many, {5000, 5000, 5000, 8000}},
      {"a wait past the ceiling", 429,
       R"({"ok":false,"error_code":429,"parameters":{"retry_after":90000}})",
       std::vector<uint64_t>(4, kTelegramRetryAfterMaxMs)},
      {"a wait that is text",
       429,
       R"({"ok":false,"parameters":{"retry_after":"5"}})",
       {1000, 2000, 4000, 8000}},
      {"a negative wait",
       429,
       R"({"ok":false,"parameters":{"retry_after":-5}})",
       {1000, 2000, 4000, 8000}},
      {"a wait in a reply that is ok",
       200,
       R"({"ok":true,"result":{},"parameters":{"retry_after":5}})",
       {1000, 2000, 4000, 8000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_polls();
    service_.script(
        {.method = "GET", .path = "/bot*", .status = c.status, .body = c.body, .count = 4});
    CapturedStderr err;
    for (int i = 0; i < 4; ++i) telegram_poll_once(bot_);
    EXPECT_EQ(polls().size(), 4u);
    EXPECT_EQ(sleeps_, c.sleeps);
  }

  // A reply refused with a wait holds the next reply: the wait comes before it.
  restart_polls();
  service_.script({.method = "POST", .path = "/bot*", .status = 429, .body = too_many});
  queue({message(1, "Wallet"), message(2, "Wallet")});
  CapturedStderr err;
  telegram_poll_once(bot_);
  EXPECT_EQ(err.text,
            "Telegram sendMessage to 4242 FAILED (HttpError) — the reply was not delivered.\n");
  EXPECT_EQ(posted("sendMessage").size(), 2u);
  EXPECT_EQ(sleeps_, std::vector<uint64_t>{5000});
}

// A reply past the limit is cut between the Markdown's tokens: the entities before the cut are
// whole, so the API reads the Markdown and shows it as sent (the stand-in refuses what the API's
// parser cannot read).
TEST_F(TelegramBotTest, ACutReplyKeepsItsMarkdownEntitiesWhole) {
  const std::string note = "\n\n(cut: longer than Telegram's 4096-character limit)";
  const size_t room = kTelegramTextMax - note.size();
  const std::string tail(5000, 'z');
  // Each entity opens 3 units before the room ends, so that a cut at the room would fall in it.
  const std::string lead(room - 3, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"through bold", lead + "*bold text*" + tail, lead + note},
      {"through italic", lead + "_italic text_" + tail, lead + note},
      {"through code", lead + "`code text`" + tail, lead + note},
      {"through pre", lead + "```\nblock\n```" + tail, lead + note},
      {"through a link's text", lead + "[link text](http://x.example/)" + tail, lead + note},
      {"through a link's address",
       std::string(room - 8, 'a') + "[ab](http://x.example/some/path)" + tail,
       std::string(room - 8, 'a') + note},
      {"through an escape", std::string(room - 1, 'a') + "\\`" + tail,
       std::string(room - 1, 'a') + note},
      {"after whole entities", std::string(room - 24, 'a') + "*b* _i_ `c` [l](u) " + tail,
       std::string(room - 24, 'a') + "*b* _i_ `c` [l](u) " + tail.substr(0, 5) + note},
      {"an entity longer than the room", "`" + std::string(5000, 'c') + "`", note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(telegram_message_text(c.text), c.sent);
    service_.reset();
    CapturedStderr err;
    ASSERT_TRUE(telegram_send_message(bot_, kChat, c.text, "{}"));
    // Read as Markdown at the first try.
    const std::vector<json> sent = posted("sendMessage");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["parse_mode"], "Markdown");
    EXPECT_EQ(sent[0]["text"], c.sent);
    EXPECT_EQ(err.text, "");
  }
}

// When the API refuses a reply's Markdown, the reply goes again as plain text, so that the user
// still gets an answer; a refusal of another kind is reported as before.
TEST_F(TelegramBotTest, MarkdownTheApiRefusesIsSentAgainAsPlainText) {
  for (std::string text : {"*an open bold", "_an open italic", "`open code", "[an open link",
                           "```an open block", "a *b* and _c"}) {
    SCOPED_TRACE(text);
    service_.reset();
    CapturedStderr err;
    ASSERT_TRUE(telegram_send_message(bot_, kChat, text, R"({"remove_keyboard":true})"));
    EXPECT_EQ(raw_posted("sendMessage"),
              (std::vector<std::string>{
                  R"({"chat_id":4242,"text":")" + text +
                      R"(","parse_mode":"Markdown","reply_markup":{"remove_keyboard":true}})",
                  R"({"chat_id":4242,"text":")" + text +
                      R"(","reply_markup":{"remove_keyboard":true}})"}));
    EXPECT_EQ(err.text, "");
  }
  const std::string undelivered =
      "Telegram sendMessage to 4242 FAILED (HttpError) — the reply was not delivered.\n";
  struct Case {
    const char* name;
    std::string description;
    int count;     // refusals scripted
    size_t posts;  // sendMessage requests made
  };
  const std::vector<Case> cases = {
      {"another refusal", "Bad Request: chat not found", 1, 1},
      {"plain text refused too", "Bad Request: can't parse entities: Unsupported start tag", 2, 2},
      {"the older wording", "Bad Request: Can't parse message text: Can't find end", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_.script(
        {.method = "POST",
         .path = "/bot*",
         .status = 400,
         .body = json{{"ok", false}, {"error_code", 400}, {"description", c.description}}.dump(),
         .count = c.count});
    CapturedStderr err;
    ASSERT_TRUE(telegram_send_message(bot_, kChat, "*fine*", "{}"));
    EXPECT_EQ(posted("sendMessage").size(), c.posts);
    EXPECT_EQ(err.text, undelivered);
  }
}

}  // namespace
}  // namespace vmr::testing

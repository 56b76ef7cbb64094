// A coin's chat against the product-service stand-in: the id checks in their order, the
// normalised coin id in the request, the answers (messages, none, 404, not events), and the hide
// request with its secret, which reaches curl only on its standard input.
#include "social/chan/coin_chat.hpp"

#include <gtest/gtest.h>

#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/fake_curl_script.hpp"
#include "support/loopback_http.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ScopedEnv;
using testing::ServiceStandIn;

// Upper-case digits, so that the tests can see the lower-casing in the results and in the
// request's path.
const std::string kHexCoin = "0x" + std::string(64, 'A');
// 44 base58 characters, the longest allowed, after a prefix that does not count towards the
// length.
const std::string kBase58Coin = "vp-" + std::string(44, 'z');
const std::string kMessageId(64, 'e');

class CoinChat : public ::testing::Test {
 protected:
  ServiceStandIn& service_ = ServiceStandIn::instance();
  // The command's settings: the stand-in as the service, no moderation secret.
  Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());

  struct Run {
    CommandResult result;
    std::string err;
  };
  // The capture lasts for one command, and its text is copied out before it ends, so each Run
  // holds the output of its own command.
  Run run(CommandResult (*command)(const Context&, Args), std::vector<std::string_view> args) {
    CapturedStderr err;
    CommandResult result = command(testing::command_context_with(settings_), args);
    return {result, err.text};
  }
  // Returns void because gtest's ASSERT macros leave the function with a plain return on failure.
  // The body maps "<chain>/<coin>" to a list of messages and may also carry the secret a hide must
  // present.
  void set_chats(const std::string& body) {
    ASSERT_EQ(testing::loopback_http(service_.port(), "POST", "/admin/coin-chat", body).status,
              200);
  }
};

TEST(CoinChatIds, ChainCoinAndMessageIds) {
  struct Chain {
    std::string text;
    bool ok;
  };
  // The upper limits are tried from both sides: 12 and 13 digits, 24 and 25 letters. "s" is one
  // character short of a slug, and "2chain" is neither all digits nor begins with a letter.
  for (const Chain& c : std::vector<Chain>{{"5042", true},
                                           {"123456789012", true},
                                           {"1234567890123", false},
                                           {"solana", true},
                                           {"base-2", true},
                                           {"Solana", false},
                                           {"s", false},
                                           {"2chain", false},
                                           {"so_lana", false},
                                           {std::string(24, 'a'), true},
                                           {std::string(25, 'a'), false},
                                           {"", false}}) {
    EXPECT_EQ(is_chain_id(c.text), c.ok) << c.text;
  }
  struct Coin {
    std::string text;
    std::optional<std::string> normal;
  };
  // The text with 62 digits is 64 characters long with its prefix, so a check that forgot to count
  // the prefix would let it through. The last two have a valid length and fail on their characters
  // alone: 0 and l are not in the base58 alphabet.
  for (const Coin& c : std::vector<Coin>{
           {kHexCoin, "0x" + std::string(64, 'a')},
           {"0X" + std::string(64, 'b'), "0x" + std::string(64, 'b')},
           {"0x" + std::string(63, 'a') + "g", std::nullopt},
           {"0x" + std::string(62, 'a'), std::nullopt},
           {kBase58Coin, kBase58Coin},
           {std::string(32, '1'), std::string(32, '1')},
           {std::string(31, '1'), std::nullopt},
           {std::string(45, '1'), std::nullopt},
           {"vp-" + std::string(32, '0'), std::nullopt},
           {"vp-" + std::string(32, 'l'), std::nullopt},
       }) {
    EXPECT_EQ(normalize_coin_id(c.text), c.normal) << c.text;
  }
  EXPECT_TRUE(is_chat_message_id(kMessageId));
  // Upper case is refused here, not lowered as in a coin id.
  EXPECT_FALSE(is_chat_message_id(std::string(64, 'E')));
  EXPECT_FALSE(is_chat_message_id(std::string(63, 'e')));
}

TEST_F(CoinChat, ListsTheMessagesOfTheCoin) {
  const std::string lower = "0x" + std::string(64, 'a');
  set_chats(
      R"({"chats":{"5042/)" + lower +
      R"(":[{"id":"m1","pubkey":"abcdef123","created_at":17,"content":"gm\u001b[2J\nm9  p  1  forged"},)"
      R"({"id":"m2","pubkey":"p","created_at":18,"content":"wagmi","extra":1}],)"
      R"("solana/)" +
      kBase58Coin + R"(":[]}})");
  const Run r = run(chan_chat, {"5042", kHexCoin});
  ASSERT_TRUE(r.result) << r.err;
  // Both control bytes come out as "?", so the forged row stays on the first message's line. The
  // key "abcdef123" is cut to 6 characters, while "p" is shown whole.
  EXPECT_EQ(r.err, "m1  abcdef  17  gm?[2J?m9  p  1  forged\nm2  p  18  wagmi\n");
  EXPECT_EQ(service_.requests().back().path, "/chat/5042/" + lower);

  const Run none = run(chan_chat, {"solana", kBase58Coin});
  ASSERT_TRUE(none.result);
  EXPECT_EQ(none.err, "No messages on solana " + kBase58Coin + ".\n");
  EXPECT_EQ(service_.requests().back().path, "/chat/solana/" + kBase58Coin);
}

TEST_F(CoinChat, RefusalsAndFailures) {
  struct Case {
    const char* name;
    CommandResult (*command)(const Context&, Args);
    // Owns the strings; the loop makes the views for run from them.
    std::vector<std::string> args;
    std::optional<testing::ScriptedReply> reply;
    Error error;
    std::string err;
    bool requested;
  };
  const std::string usage =
      "Usage: vmr chan chat <chainId> <coinId>\n       vmr chan chat-hide <chainId> <coinId> "
      "<id>\n";
  const std::string chain_msg =
      "chat: chain id must be digits (5042) or a lowercase slug (solana)\n";
  const std::string coin_msg = "chat: coin id must be 0x + 64 hex, or a base58 id\n";
  // Arguments that are wrong in several places show the order of the checks: "S", "bad", "bad"
  // fails all three, and the message must be the chain's. Each later case mends one more argument,
  // until only the secret is lacking.
  const std::vector<Case> cases = {
      {"chat needs two ids",
       chan_chat,
       {"5042"},
       std::nullopt,
       Error::MissingArgument,
       usage,
       false},
      {"chat-hide needs three",
       chan_chat_hide,
       {"5042", kHexCoin},
       std::nullopt,
       Error::MissingArgument,
       usage,
       false},
      {"the chain first",
       chan_chat_hide,
       {"S", "bad", "bad"},
       std::nullopt,
       Error::InvalidArgument,
       chain_msg,
       false},
      {"then the coin",
       chan_chat_hide,
       {"5042", "bad", "bad"},
       std::nullopt,
       Error::InvalidArgument,
       coin_msg,
       false},
      {"then the message id",
       chan_chat_hide,
       {"5042", kHexCoin, std::string(64, 'E')},
       std::nullopt,
       Error::InvalidArgument,
       "chat-hide: the message id is 64 lowercase hex (the first column of `vmr chan chat`)\n",
       false},
      {"then the secret",
       chan_chat_hide,
       {"5042", kHexCoin, kMessageId},
       std::nullopt,
       Error::MissingArgument,
       "chat-hide: set $TGBOT_INTERNAL_SECRET (the rpc internal secret)\n",
       false},
      {"a 404",
       chan_chat,
       {"5042", kHexCoin},
       std::nullopt,
       Error::HttpError,
       "chat: rpc answered 404: {\"error\":\"coin_not_found\"}\n",
       true},
      {"not events",
       chan_chat,
       {"5042", kHexCoin},
       testing::ScriptedReply{.path = "/chat/*", .body = R"({"events":[{"id":"x"}]})"},
       Error::BadResponse,
       "chat: the answer was not a list of events\n",
       true},
      {"not an object",
       chan_chat,
       {"5042", kHexCoin},
       testing::ScriptedReply{.path = "/chat/*", .body = "[]"},
       Error::BadResponse,
       "chat: the answer was not a list of events\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check on requests() below needs a record that holds this case alone.
    service_.reset();
    if (c.reply) service_.script(*c.reply);
    const std::vector<std::string_view> args(c.args.begin(), c.args.end());
    const Run r = run(c.command, args);
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), c.error);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(service_.requests().empty(), !c.requested);
  }
  settings_.set(Setting::ServiceUrl, "http://127.0.0.1:1");
  const Run r = run(chan_chat, {"5042", kHexCoin});
  EXPECT_EQ(r.result.error(), Error::CurlFailed);
}

TEST_F(CoinChat, HidesAMessageWithTheSecret) {
  const std::string coin = "0x" + std::string(64, 'a');
  set_chats(R"({"secret":"s3cret","chats":{"5042/)" + coin + R"(":[{"id":")" + kMessageId +
            R"(","pubkey":"p","created_at":1,"content":"spam"}]}})");
  {
    settings_.set(Setting::CoinChatSecret, "other");
    const Run r = run(chan_chat_hide, {"5042", kHexCoin, kMessageId});
    EXPECT_EQ(r.result.error(), Error::HttpError);
    EXPECT_EQ(r.err, "chat-hide: rpc answered 401: {\"error\":\"unauthorized\"}\n");
  }
  settings_.set(Setting::CoinChatSecret, "s3cret");
  const Run r = run(chan_chat_hide, {"5042", kHexCoin, kMessageId});
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_EQ(r.err, "hidden " + kMessageId + "\n");
  // A copy, so the chat read below, which sends another request, does not change what is checked
  // here.
  const auto hide = service_.requests().back();
  EXPECT_EQ(hide.method, "POST");
  EXPECT_EQ(hide.path, "/chat/5042/" + coin + "/hide");
  EXPECT_EQ(hide.body, R"({"id":")" + kMessageId + R"("})");
  EXPECT_EQ(hide.headers.at("authorization"), "Bearer s3cret");
  // Reads the chat back: its only message was hidden, so the list must now be empty.
  const Run after = run(chan_chat, {"5042", coin});
  EXPECT_EQ(after.err, "No messages on 5042 " + coin + ".\n");
}

TEST_F(CoinChat, TheSecretIsOnNoCommandLine) {
  testing::FakeCurlScript curl;
  ScopedEnv path("PATH", curl.path());
  // The answer ends with the status on a line of its own, and the 200 there lets the command
  // succeed.
  curl.script({R"(printf '{"ok":true}\n200')"});
  settings_.set(Setting::CoinChatSecret, "s3cret-value");
  const Run r = run(chan_chat_hide, {"5042", kHexCoin, kMessageId});
  ASSERT_TRUE(r.result) << r.err;
  // Arguments can show up in a process listing, so the secret must not be among them. The search
  // in stdin1 shows that the secret was sent at all; without it, this check would also pass for a
  // request that left the secret out.
  EXPECT_EQ(curl.file("args1").find("s3cret-value"), std::string::npos);
  EXPECT_NE(curl.file("stdin1").find("Bearer s3cret-value"), std::string::npos);
  EXPECT_EQ(r.err.find("s3cret-value"), std::string::npos);
}

}  // namespace
}  // namespace vmr

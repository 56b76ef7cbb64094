// Chat-room login against the service stand-in, which checks every signature it is given.
#include "social/chat/login.hpp"

#include <gtest/gtest.h>

#include "core/base58.hpp"
#include "core/crypto.hpp"
#include "core/wallet_store.hpp"
#include "social/chat/chat_fixture.hpp"
#include "social/wallets/chan_wallets.hpp"
#include "support/keypair_files.hpp"

namespace vmr {
namespace {

using testing::ScriptedReply;

// Adds one keypair file to the chat fixture. The tests judge a login by its result, by the printed
// text in `err.text` and by the requests that `service` recorded.
class ChatLoginTest : public testing::ChatTest {
 protected:
  // The 7 fills the seed, so a test can rebuild the same key from 32 bytes of 7.
  testing::KeypairFile keypair = testing::write_keypair_file(home, 7);

  // The requests made to one path.
  std::vector<testing::RecordedRequest> requests_to(std::string_view path) {
    // The matches are copied in recorded order, so a test can count them and read their bodies by
    // index.
    std::vector<testing::RecordedRequest> out;
    for (auto& r : service.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
};

// Runs the full exchange with a message to sign and then with the nonce alone, and lets the
// service judge both signatures.
TEST_F(ChatLoginTest, KeypairFileSignsTheMessageOrTheNonceAndTheServiceAccepts) {
  for (const bool with_message : {true, false}) {
    SCOPED_TRACE(with_message);
    // Drops the requests of the round before; without it the second round would count two
    // challenges.
    service.reset();
    set_challenge_message(with_message ? std::optional<std::string>("Sign in: {nonce}")
                                       : std::nullopt);
    auto login = chat_login(settings, "", keypair.path);
    ASSERT_TRUE(login) << err.text;
    EXPECT_FALSE(login->access_token.empty());
    EXPECT_EQ(login->wallet_address, to_base58(keypair.pubkey));
    EXPECT_EQ(login->label, "");
    const auto challenge = requests_to("/vmrchat/auth/challenge");
    ASSERT_EQ(challenge.size(), 1u);
    EXPECT_EQ(challenge[0].body, R"({"wallet":")" + to_base58(keypair.pubkey) + R"("})");
  }
  // The text is not cleared between the rounds, so this covers both: a successful keypair login
  // prints nothing.
  EXPECT_EQ(err.text, "");
}

// What is signed, read back from the verify request: the message when it is a string, else the
// nonce; the verify body carries the nonce JSON-escaped.
TEST_F(ChatLoginTest, SignsTheChallengesTextAndSendsTheNonceEscaped) {
  struct Case {
    const char* challenge;
    std::string signed_text;
    std::string nonce_in_body;
  };
  // A message that is a number counts as no message, so the third case signs the nonce. In the
  // fourth, the nonce is parsed to the five characters a"b\c and escaped again for the verify
  // body, while the é of its message is signed as the two UTF-8 bytes c3 a9.
  const Case cases[] = {
      {R"({"nonce":"abc","message":"Sign in: abc"})", "Sign in: abc", "abc"},
      {R"({"nonce":"abc"})", "abc", "abc"},
      {R"({"nonce":"abc","message":5})", "abc", "abc"},
      {R"({"nonce":"a\"b\\c","message":"line\r\n\ttab \u00e9"})", "line\r\n\ttab \xc3\xa9",
       R"(a\"b\\c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    service.reset();
    // With both replies scripted, the token is the fixed tok-1 whatever was signed; the signature
    // is judged from the recorded verify request instead.
    service.script({{.method = "POST", .path = "/vmrchat/auth/challenge", .body = c.challenge},
                    {.method = "POST",
                     .path = "/vmrchat/auth/verify",
                     .body = R"({"access_token":"tok-1"})"}});
    auto login = chat_login(settings, "", keypair.path);
    ASSERT_TRUE(login) << err.text;
    EXPECT_EQ(login->access_token, "tok-1");
    const auto verify = requests_to("/vmrchat/auth/verify");
    ASSERT_EQ(verify.size(), 1u);
    // Ed25519 signatures are deterministic: the one expected is the one sent.
    std::array<uint8_t, 32> seed;
    // Same fill as the keypair file, so the signature below is made with the file's own key.
    seed.fill(7);
    const auto signature = ed25519_sign(
        *keypair_from_seed(seed),
        std::span(reinterpret_cast<const uint8_t*>(c.signed_text.data()), c.signed_text.size()));
    // The whole body is compared as text, so a change in the order of its members fails here too.
    EXPECT_EQ(verify[0].body, R"({"wallet":")" + to_base58(keypair.pubkey) + R"(","signature":")" +
                                  to_base58(*signature) + R"(","nonce":")" + c.nonce_in_body +
                                  R"("})");
  }
}

// A challenge that is not plain text (a transaction message starts below 0x20 or at 0x80) is
// never signed, whichever key would sign it.
TEST_F(ChatLoginTest, ChallengeThatIsNotPlainTextIsNeverSigned) {
  // The third case has no message, so its nonce is the text that is tested. The fourth reads as
  // ordinary text but for one escape byte, 0x1b, and that is enough to refuse it.
  const char* challenges[] = {
      R"({"nonce":"abc","message":"\u0001\u0000\u0001\u0003"})",
      R"({"nonce":"abc","message":"\u0080\u0001\u0000"})",
      R"({"nonce":"\u0002\u0001"})",
      R"({"nonce":"abc","message":"Sign in \u001b[2J"})",
  };
  for (const char* challenge : challenges) {
    SCOPED_TRACE(challenge);
    service.reset();
    err.text.clear();
    service.script({.method = "POST", .path = "/vmrchat/auth/challenge", .body = challenge});
    auto login = chat_login(settings, "", keypair.path);
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error(), Error::UnsafeChallenge);
    // The first line comes from chat_authenticate, the second from the default branch of
    // login_with_keypair_file.
    EXPECT_EQ(err.text,
              "vmrchan: the service's challenge is not plain text — not signing it\n"
              "vmrchan: connection failed (UnsafeChallenge)\n");
    // A signature travels only in the verify request, so having none of these shows that nothing
    // signed was sent.
    EXPECT_TRUE(requests_to("/vmrchat/auth/verify").empty());
  }
}

TEST_F(ChatLoginTest, KeypairFileFailuresSayWhy) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    Error error;
    std::string message;
  };
  // Each case scripts just the reply that goes wrong; in the verify cases the service answers the
  // challenge itself. A reply without .body is empty, which counts as ServerUnreachable although
  // an answer came. A ParseError from either step prints the same line.
  const Case cases[] = {
      {"challenge reply empty",
       {{.method = "POST", .path = "/vmrchat/auth/challenge"}},
       Error::ServerUnreachable,
       "vmrchan server unavailable. Try again later.\n"},
      {"challenge reply not JSON",
       {{.method = "POST", .path = "/vmrchat/auth/challenge", .body = "<html>"}},
       Error::ParseError,
       "vmrchan server returned an error. Try again.\n"},
      {"no nonce",
       {{.method = "POST", .path = "/vmrchat/auth/challenge", .body = R"({"n":1})"}},
       Error::NoNonce,
       "vmrchan: connection failed (NoNonce)\n"},
      {"root not an object",
       {{.method = "POST", .path = "/vmrchat/auth/challenge", .body = R"(["nonce"])"}},
       Error::NoNonce,
       "vmrchan: connection failed (NoNonce)\n"},
      {"verify without a token",
       {{.method = "POST", .path = "/vmrchat/auth/verify", .body = R"({"ok":true})"}},
       Error::NoToken,
       "vmrchan: connection failed (NoToken)\n"},
      {"verify not JSON",
       {{.method = "POST", .path = "/vmrchat/auth/verify", .body = "oops"}},
       Error::ParseError,
       "vmrchan server returned an error. Try again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    // The message is compared as a whole, so the output of the case before has to go first.
    err.text.clear();
    service.script(c.replies);
    auto login = chat_login(settings, "", keypair.path);
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error(), c.error);
    EXPECT_EQ(err.text, c.message);
  }
}

TEST_F(ChatLoginTest, ServiceDown) {
  // No service is expected on this port: curl fails to connect, chat_http_call returns an empty
  // text and the challenge step turns that into ServerUnreachable.
  settings.set(Setting::ServiceUrl, "http://127.0.0.1:1");
  auto login = chat_login(settings, "", keypair.path);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), Error::ServerUnreachable);
  EXPECT_EQ(err.text, "vmrchan server unavailable. Try again later.\n");

  // Through the store every wallet is tried.
  ASSERT_TRUE(chan_wallets_ensure_default(settings));
  // The store is made ahead and the output cleared, so that nothing printed while making it enters
  // the comparison below.
  err.text.clear();
  login = chat_login(settings, "", std::nullopt);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), Error::ServerUnreachable);
  // Five wallets fail but "trying others" stands once, as it is printed for the active wallet
  // alone.
  EXPECT_EQ(err.text,
            "vmrchan: wallet 'trading' auth failed, trying others...\n"
            "vmrchan: all 5 wallets failed to authenticate.\n"
            "  Server may be unavailable, or try: vmr wallets list\n");
}

TEST_F(ChatLoginTest, MissingKeypairFile) {
  auto login = chat_login(settings, "", home + "/absent.json");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), Error::KeypairLoadFailed);
  EXPECT_NE(
      err.text.find("Error loading keypair from " + home + "/absent.json: error.FileNotFound\n"),
      std::string::npos);
  // The file is read before the first request, so a bad path ends the login without any traffic.
  EXPECT_TRUE(service.requests().empty());
}

// --wallet names a store wallet by index or label; the store is made on first use.
TEST_F(ChatLoginTest, WalletOptionPicksByIndexOrLabel) {
  struct Case {
    std::string word;
    std::optional<std::string> label;  // none: not found
  };
  // Labels are compared exactly, so "Trading" finds nothing. The word 9 lies past the five default
  // wallets, and 300 does not fit the uint8_t that wallet_index_word returns.
  const Case cases[] = {
      {"1", "treasury"},   {"trading", "trading"}, {"4", "services"},
      {"9", std::nullopt}, {"300", std::nullopt},  {"Trading", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto login = chat_login(settings, c.word, keypair.path);  // --wallet wins over a keypair file
    // Cleared after the call, so the messages of these cases go unchecked and the one compared
    // after the loop stands alone.
    err.text.clear();
    if (!c.label) {
      ASSERT_FALSE(login);
      EXPECT_EQ(login.error(), Error::KeypairLoadFailed);
      continue;
    }
    ASSERT_TRUE(login);
    EXPECT_EQ(login->label, *c.label);
    auto store = chan_wallets_load(settings);
    ASSERT_TRUE(store);
    // The login has just matched this label, so the lookup has a result to dereference.
    const size_t i = *find_wallet_by_label(*store, *c.label);
    EXPECT_EQ(login->wallet_address, to_base58(store->entries[i].pubkey));
  }
  auto missing = chat_login(settings, "9", std::nullopt);
  EXPECT_EQ(err.text, "vmrchan: no wallet '9' in the store. Run: vmr wallets list\n");

  // A wallet that reaches the service and fails says which.
  err.text.clear();
  // An empty object is valid JSON without a nonce, so the login gets as far as NoNonce. The wallet
  // was named, so no other is tried.
  service.script({.method = "POST", .path = "/vmrchat/auth/challenge", .body = "{}"});
  auto failed = chat_login(settings, "staking", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::NoNonce);
  EXPECT_EQ(err.text, "vmrchan: wallet 'staking' failed to authenticate (NoNonce)\n");
}

// The active wallet first; when it fails, the others in store order.
TEST_F(ChatLoginTest, ActiveWalletFailingFallsThroughToAnother) {
  {
    WalletStore store;
    for (const char* label : {"a", "b", "c"}) ASSERT_TRUE(create_wallet(store, label, ""));
    // With the last of three active, the order tried is 2, 0, 1, which tells store order from
    // simply going on after the active one.
    store.active = 2;
    ASSERT_TRUE(save_wallet_store_default(store, ""));
  }
  // The active wallet's challenge is one the service never gave: its verify is refused.
  service.script({.method = "POST", .path = "/vmrchat/auth/challenge", .body = R"({"nonce":"x"})"});
  // The scripted challenge serves one request: c uses it up and fails, then a gets a challenge of
  // the service's own.
  auto login = chat_login(settings, "", std::nullopt);
  ASSERT_TRUE(login) << err.text;
  EXPECT_EQ(login->label, "a");
  // The 0 is the wallet's index in the store, not its place in the order tried.
  EXPECT_EQ(err.text,
            "vmrchan: wallet 'c' auth failed, trying others...\n"
            "vmrchan: authenticated as wallet 0 (a)\n");

  // The active wallet succeeding says nothing.
  err.text.clear();
  // Falling through to a did not change the store: c is still active and is tried first again.
  login = chat_login(settings, "", std::nullopt);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->label, "c");
  EXPECT_EQ(err.text, "");
}

TEST_F(ChatLoginTest, EmptyOrUnreadableStore) {
  // A store that exists but is empty is not filled with the default wallets, so the login sees a
  // count of zero.
  ASSERT_TRUE(save_wallet_store_default(WalletStore{}, ""));
  auto login = chat_login(settings, "", std::nullopt);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), Error::KeypairLoadFailed);
  EXPECT_EQ(err.text, "vmrchan: wallet store is empty. Run: vmr wallets\n");

  err.text.clear();
  // Now the store cannot be opened at all, so the login stops before it counts the entries and the
  // message is a different one.
  settings.set(Setting::WalletPassword, "wrong");
  login = chat_login(settings, "", std::nullopt);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), Error::KeypairLoadFailed);
  EXPECT_EQ(err.text, "Cannot open wallet store: WrongPassword\n");
  // Covers both logins above: neither had a key to sign with, so neither asked for a challenge.
  EXPECT_TRUE(service.requests().empty());
}

TEST(ChatLogin, WalletBody) {
  EXPECT_EQ(chat_wallet_body("Abc"), R"({"wallet":"Abc"})");
  // An address can be a word typed for an invite, so it may hold characters that base58 does not
  // have.
  EXPECT_EQ(chat_wallet_body("a\"b"), R"({"wallet":"a\"b"})");
}

}  // namespace
}  // namespace vmr

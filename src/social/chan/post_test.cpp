// Board posting against the product-service stand-in: the exact events of a table of posts (ids
// and signatures computed once with Node's crypto from the preimages below), how each outcome of
// the publish request ends the command, and the reply command's words.
#include "social/chan/post.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "social/chan/chan_test_events.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ServiceStandIn;

// The time in every expected event. It is hashed into the ids in the table, so changing it, the
// relay below or the test key makes those ids and signatures wrong.
constexpr int64_t kNow = 1700000000;
constexpr std::string_view kRelay = "wss://relay.test/vmrchan";

class ChanPosting : public ::testing::Test {
 protected:
  // Writes the key pair to a new directory for each test, so no test depends on a key in the
  // working directory or the user's configuration.
  void SetUp() override {
    keypair_ = testing::write_keypair_json(testing::make_temp_dir() + "/id.json",
                                           testing::rfc8032_keypair());
  }

  // The command's Context: settings_, the clock a moment before kNow + 1 s.
  Context ctx() const {
    Context c = testing::command_context_with(settings_);
    // The clock counts milliseconds. At 999 ms past the second, the event must still say
    // 1700000000: rounding to the nearest second would give 1700000001 and another id.
    c.set_clock([] { return kNow * 1000 + 999; });
    return c;
  }

  // Runs chan_post with the words and the test key pair; standard error goes to `err`.
  CommandResult post(std::vector<std::string> words, std::string& err) {
    // Added at the end, where an option is not taken for a plain word and, as the last --keypair,
    // wins over an earlier one. The words under test keep their order.
    words.push_back("--keypair");
    words.push_back(keypair_);
    // The views point into words, so they are taken only after the last push_back, which could
    // otherwise move the strings. The vector is a by-value parameter and lives through the call.
    std::vector<std::string_view> args(words.begin(), words.end());
    CapturedStderr captured;
    auto r = chan_post(ctx(), args);
    // Copied out while the capture is still in place, since it ends with this function.
    err = captured.text;
    return r;
  }

  ServiceStandIn& service_ = ServiceStandIn::instance();
  // The stand-in as the service, the relay named in the posts; no key pair setting.
  Settings settings_ = Settings()
                           .set(Setting::ServiceUrl, service_.url())
                           .set(Setting::RelayUrl, std::string(kRelay));
  std::string keypair_;
};

// One post and the exact event it must produce. The tags and content are in their escaped form, as
// they appear both in the hashed text and in the JSON body, so one string serves for both.
struct SignCase {
  const char* name;
  std::vector<std::string> words;
  uint16_t kind;
  std::string tags;     // as in the preimage
  std::string content;  // as in the preimage
  const char* id;
  const char* sig;
  // Holds the board as typed, not as it stands in the tag: the row with a tab in its board name
  // expects the tab here and a tag without it.
  const char* target;  // the success line's target; none: the stand-in refuses the kind
};

// Starts with a comma because it is always appended after a finished tag; the caller adds the
// bracket that closes the array. The marker is "root" for a channel and "reply" for an answered
// event.
std::string relay_tag(const std::string& id, const char* marker) {
  return ",[\"e\",\"" + id + "\",\"" + std::string(kRelay) + "\",\"" + marker + "\"]";
}

TEST_F(ChanPosting, ATableOfPostsGivesExactEvents) {
  const std::string pk(testing::kRfc8032Public);
  // The ids and signatures are fixed text, not computed by the code under test, so a changed
  // escape, tag order or cut shows up as a mismatch even if signing and checking still agree with
  // each other. The two rows with --kind 7 and --channel-id differ in the order of these options:
  // the later one decides, giving kind 7 without a channel tag or kind 42 with the root tag.
  const std::vector<SignCase> cases = {
      {"a board post",
       {"--board", "/defi/", "gm"},
       42,
       R"([["t","velmor"],["t","/defi/"]])",
       "gm",
       "7b3518ad0cfe93326f48bf38f8af4ab9d97401b6e201a3e9ea3e22c5da58084f",
       "f0a0b643aa31216f7f1e0c78a0450dbd600990aa8a704df8b41bc2c426012228eb9b135f7c1cbfad8cd538ff4"
       "7c2ecd71e26666b16ea73d8a2f90b9253ea4c0c",
       "/defi/"},
      {"#id, then content and board",
       {"#abcd", "hello", "/meta/"},
       42,
       R"([["t","velmor"],["t","/meta/"])" + relay_tag("abcd", "reply") + "]",
       "hello",
       "a386d65a8298a9f898233df7328aec892e5c3e8f31af85be11f045676ff4f863",
       "0f503d749ffd3ee58be9c055cb33f1f730da730c64f56632babff3fac121ad3d90138825fd455a1928fb048fa"
       "2bf8b5ce6889bc7917418f997f720b96fae6b00",
       "/meta/"},
      {"a kind-1 reply has an empty relay field",
       {"--kind", "1", "--board", "/defi/", "--reply-to", "X", "hi"},
       1,
       R"([["t","velmor"],["t","/defi/"],["e","X","","reply"]])",
       "hi",
       "902d5044dd8f467ebd747c6640507464aea201b081fdec0aebfe2b381fe4408d",
       "02108d3c12522e893b50014eaa0c72ebd66faff45e9a599f18efa3dc636bc98018931c4d099d864a4f34350a9"
       "be262a665fb242bce5aded7c868284433abbd0a",
       nullptr},
      {"--kind after --channel-id wins",
       {"--board", "/x/", "--channel-id", "C", "--kind", "7", "hi"},
       7,
       R"([["t","velmor"],["t","/x/"]])",
       "hi",
       "95cfb7e8d226cfb2362107c42eaef18aae7453887aa5ab1972752ed47714383a",
       "0e4e0f49a4d01c4f80801fa4b936132e1746d56f8694fb176ddf440b2749f52810d2d7d381726f5985c177aad"
       "daa41ce3e6c460fcecac9eac2e72999643fe503",
       nullptr},
      {"--channel-id after --kind makes kind 42 with the root tag",
       {"--board", "/x/", "--kind", "7", "--channel-id", "C", "hi"},
       42,
       R"([["t","velmor"],["t","/x/"])" + relay_tag("C", "root") + "]",
       "hi",
       "9b81ff0f9d3e1bdbc37435a5270a2b07dcf951a88a4d2de436d24c770c7e8f79",
       "c3f0836dcb8eb74ff58839fc3186a58fc309b5a25c3530aa64e1a1061a0d82085e7ca059edbef8ca04c975399"
       "c8efa1726b5ab3dd0f2f7f4dfe282509152660e",
       "/x/"},
      {"kind 1",
       {"--kind", "1", "--board", "/x/", "hi"},
       1,
       R"([["t","velmor"],["t","/x/"]])",
       "hi",
       "a8b52f98828237b6bbe4e6345adbbf577c9258196d63080824db043fcbb0d9b0",
       "590f82ac604cf9ff11d48aff6ec9bc50e8a7b5399385ae33639aecc4220035c880c76390603a3e2ed3eb4eeb3"
       "1e6602c608aab1327a28a94f82789aa787b2a0d",
       nullptr},
      {"a tab stays in content and leaves a board name; 0x01 leaves content",
       {"--board", "/a\tb/", "--subject", "s\"1\\",
        "a\tb\x01"
        "c"},
       42,
       R"([["t","velmor"],["t","/ab/"],["subject","s\"1\\"]])",
       "a\\tbc",
       "062bf91bc01a1d23cefbb2e17ab40c5a8102b6f342e83928c7e43d6de422928b",
       "08ae44c3a279a7bb1f4ece894a5bfdebef1e5fc3cb0a7693f9356b978fff182e8a6ca49db61c197a50270bcc9"
       "6c29b838c646316e6650587c2ecda9ce712f907",
       "/a\tb/"},
      {"1,100 letters are cut to 1,022",
       {"--board", "/d/", std::string(1100, 'a')},
       42,
       R"([["t","velmor"],["t","/d/"]])",
       std::string(1022, 'a'),
       "d106cf9a59f703ce9f92399f9b2409b4b4b8ddc1a365f02cc7b78574b599518d",
       "ae1684e64fc2989b8ff60999ebba6f0b7652972c03f3fff1681f7d678d600e275ca771a5f212531033b3da3cb"
       "412c2b35b2df9eb4b5c94f761f7e534b494600b",
       "/d/"},
      {"600 quotes end in a whole escape",
       {"--board", "/d/", std::string(500, 'a') + std::string(600, '"')},
       42,
       R"([["t","velmor"],["t","/d/"]])",
       [] {
         // 500 letters and 261 escaped quotes of two bytes each fill 1,022 bytes. The remaining
         // 339 quotes of the input are cut off before the event is hashed.
         std::string s(500, 'a');
         for (int i = 0; i < 261; ++i) s += "\\\"";
         return s;
       }(),
       "f42bb3fc978777edd62dfa3c11c0bc7a2d7075204a2b00eae4df0f823e7570bf",
       "af6d278f1d04eaca907f7235de5da3c25739a3715d272d2ced82240e3b262b7fef5d8be9d5ea6c1d2235f4862"
       "8be80987f8c8114ff0b5a063e9084d417827002",
       "/d/"},
      {"a two-byte character at the cut is kept whole",
       {"--board", "/d/", std::string(1020, 'a') + "ézz"},
       42,
       R"([["t","velmor"],["t","/d/"]])",
       std::string(1020, 'a') + "é",
       "bde60830915b12ab898ce3e92e8df48c13dd203628cb2f0afb7dd485a0915850",
       "19a798461753d727dc358ed3a478a65888194464ee59a7460c0b4f5f98aac49d860e7584f892695e504491826"
       "eaa60a0331a14840fa8b04ea14b561366a70201",
       "/d/"},
      {"a three-byte character past the cut is left out",
       {"--board", "/d/", std::string(1021, 'a') + "€zz"},
       42,
       R"([["t","velmor"],["t","/d/"]])",
       std::string(1021, 'a'),
       "1d3f124db36424805ba23102126718a0859237c88770acc96ed34f45b5a5b51e",
       "a657a336135c02c2b17a4e44267db2e77a7f92044a32c0f917c7e7af2eea5e5c055ae4972fffb4f2067935517"
       "798427543216f3258fa67e1cece6bb9be649204",
       "/d/"},
      {"a subject of 300 characters is cut",
       {"--board", "/d/", "--subject", std::string(300, 's'), "hi"},
       42,
       R"([["t","velmor"],["t","/d/"],["subject",")" + std::string(126, 's') + "\"]]",
       "hi",
       "c0676edcf6f12057b432747f99128154521e957daecadd408766d7eb081fb283",
       "2843001debebc673389bbd989b71d6461ebfebebd4ed96305282712e5601f051b64fcc1558e82aa3e83c872ac"
       "d17fbae2089efe5a9d299b6abad21eefd88bd09",
       "/d/"},
      {"a broken byte becomes U+FFFD",
       {"--board", "/d/", "x\xffy"},
       42,
       R"([["t","velmor"],["t","/d/"]])",
       "x\xEF\xBF\xBDy",
       "6ed9ae045f6845ac2b83c6534cbcf7ef6f2228ccc734e57760a5bc47454e7687",
       "e5422daeb3d78cd11d85dfe79a1c14d5f2d2d6dee981e0ab320e02f95879d6863724db4ac09b52fb6222630e9"
       "7bb9094bb936faa7227d60476b1c73d36fed30a",
       "/d/"},
  };
  for (const SignCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what earlier rows sent, so that the count below belongs to this post alone.
    service_.reset();
    std::string err;
    auto r = post(c.words, err);
    // Written out as text, not built with a JSON library, so that the order of the members and the
    // absence of white space are compared too.
    const std::string json = "{\"id\":\"" + std::string(c.id) + "\",\"pubkey\":\"" + pk +
                             "\",\"created_at\":1700000000,\"kind\":" + std::to_string(c.kind) +
                             ",\"tags\":" + c.tags + ",\"content\":\"" + c.content +
                             "\",\"sig\":\"" + c.sig + "\"}";
    const auto sent = service_.requests();
    // Exactly one request: neither a silent failure nor a second attempt passes. ASSERT is needed
    // because sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u) << err;
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/vmrchan/publish");
    EXPECT_EQ(sent[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(sent[0].body, json);
    if (c.target != nullptr) {
      // The stand-in checked the id and the signature again before it took the post.
      EXPECT_TRUE(r) << err;
      // Compares all of standard error, so an extra warning on a successful post fails as well.
      // The short id is the first 16 digits, and the full one follows on its own line.
      EXPECT_EQ(err, "kind:42 thread msg posted to " + std::string(c.target) + " [#" +
                         std::string(c.id).substr(0, 16) + "]\n" + c.id + "\n");
    } else {
      // Refused for its kind, which the stand-in judges only after the id and the signature.
      EXPECT_EQ(r, fail(Error::CommandFailed));
      EXPECT_TRUE(err.starts_with(
          "vmrchan: relay REFUSED the post: {\"ok\":false,\"error\":\"blocked: kind"))
          << err;
    }
  }
}

// A post that was not taken fails: a failed transport as a network failure, a refusal or an
// empty answer as a failed command; what the service or curl said is shown with its control
// bytes replaced.
TEST_F(ChanPosting, OutcomesOfThePublishRequest) {
  struct Case {
    const char* name;
    std::optional<testing::ScriptedReply> reply;
    std::optional<std::string> service_url;
    CommandResult result;
    // The start of standard error, not the whole: the row that succeeds goes on with the id, and
    // the one without a service with curl's own message.
    std::string err;
  };
  // In the refused row the escape byte and the line break inside the body each become "?", so the
  // quoted reply stays on one line; the final line break is the command's. The 502 row is a
  // refusal, not a network failure, because an answer did arrive. The last row expects curl's exit
  // code 7, a failed connection, and a different error.
  const std::vector<Case> cases = {
      {"taken", std::nullopt, std::nullopt, {}, "kind:42 thread msg posted to /defi/ [#"},
      {"refused",
       testing::ScriptedReply{.method = "POST",
                              .path = "/vmrchan/publish",
                              .body = "{\"ok\":false,\"error\":\"x\x1b[2J\"}\nposted"},
       std::nullopt, fail(Error::CommandFailed),
       "vmrchan: relay REFUSED the post: {\"ok\":false,\"error\":\"x?[2J\"}?posted\n"},
      {"an empty answer", testing::ScriptedReply{.method = "POST", .path = "/vmrchan/publish"},
       std::nullopt, fail(Error::CommandFailed),
       "vmrchan: relay REFUSED the post: (empty response)\n"},
      {"a server error",
       testing::ScriptedReply{
           .method = "POST", .path = "/vmrchan/publish", .status = 502, .body = "bad gateway"},
       std::nullopt, fail(Error::CommandFailed), "vmrchan: relay REFUSED the post: bad gateway\n"},
      {"the service is down", std::nullopt, "http://127.0.0.1:1", fail(Error::CurlFailed),
       "vmrchan: publish transport failed: curl: (7) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    // Scripted after the reset, so that the reset does not act on the reply this row is about to
    // use.
    if (c.reply) service_.script(*c.reply);
    // The settings belong to the fixture and last through the loop, so each row sets the address
    // again; otherwise a row placed after the unreachable one would inherit it.
    settings_.set(Setting::ServiceUrl, c.service_url.value_or(service_.url()));
    std::string err;
    EXPECT_EQ(post({"--board", "/defi/", "gm"}, err), c.result);
    EXPECT_TRUE(err.starts_with(c.err)) << err;
  }
}

TEST_F(ChanPosting, NothingIsSentWithoutATargetOrAKey) {
  std::string err;
  // A subject alone names no place to post to. The key pair is valid here, so the missing target
  // is the only thing that can fail.
  EXPECT_EQ(post({"--subject", "s"}, err), fail(Error::CommandFailed));
  EXPECT_EQ(err,
            "Error: --board <name> required (e.g. --board /defi/) or use #<event-id> to reply\n");

  // Calls chan_post directly, because the fixture's post() would append its own --keypair, and the
  // last one given wins, so the unusable path would not be tried.
  std::vector<std::string_view> words = {"--board", "/defi/", "--keypair", "/nonexistent/id.json",
                                         "gm"};
  CapturedStderr captured;
  EXPECT_EQ(chan_post(ctx(), words), fail(Error::CommandFailed));
  // Looks for the line anywhere in the captured text; it must show both the path as given and the
  // name of the error.
  EXPECT_NE(captured.text.find("Error loading keypair from '/nonexistent/id.json': FileNotFound\n"),
            std::string::npos)
      << captured.text;
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ChanPosting, ReplyPassesTheIdAndAtMost29Words) {
  {
    CapturedStderr captured;
    // Without an id the usage line is the only output and the error differs from that of a post
    // without a target, as chan_reply stops before chan_post.
    EXPECT_EQ(chan_reply(ctx(), {}), fail(Error::MissingArgument));
    EXPECT_EQ(captured.text, "Usage: vmr chan reply <event-id> --board <board>\n");
  }
  // The 29th further word is "--subject": its value, the 30th word, is dropped, so the option
  // stands last and is ignored. With one word fewer before it, the subject arrives.
  for (const size_t fillers : {24u, 23u}) {
    SCOPED_TRACE(fillers);
    service_.reset();
    // Four words follow the id here. With 24 fillers --subject is word 29 (4 + 24 + 1) and its
    // value word 30; with 23 the value is word 29 and still gets through.
    std::vector<std::string> words = {"e1", "--keypair", keypair_, "/b/", "hi"};
    // The board and the content are already set by "/b/" and "hi", so the fillers are ignored as
    // positional words and only move the subject along.
    for (size_t i = 0; i < fillers; ++i) words.push_back("x");
    words.push_back("--subject");
    words.push_back("S");
    std::vector<std::string_view> args(words.begin(), words.end());
    CapturedStderr captured;
    // The post succeeds in both rounds: an option left at the end without its value does not make
    // the command fail.
    EXPECT_TRUE(chan_reply(ctx(), args)) << captured.text;
    const auto sent = service_.requests();
    ASSERT_EQ(sent.size(), 1u) << captured.text;
    const bool has_subject = sent[0].body.find(R"(["subject","S"])") != std::string::npos;
    // True for 23 fillers and false for 24, so the limit is pinned from both sides: passing on one
    // word more or one fewer would fail a round.
    EXPECT_EQ(has_subject, fillers == 23u);
    // The id arrives in both rounds as a reply with the relay's address, which shows that dropping
    // the last word leaves the rest of the post intact.
    EXPECT_NE(sent[0].body.find(R"(["e","e1","wss://relay.test/vmrchan","reply"])"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace vmr

#include "tui/feed/relay_intake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/json_util.hpp"
#include "social/chan/chan_test_events.hpp"
#include "support/service_stand_in.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::ServiceStandIn;

constexpr std::string_view kIntakeSeed =
    "1111111111111111111111111111111111111111111111111111111111111111";
// The default created_at lies 60 seconds before this, so an item's time shows whether it came from
// the event or from the clock.
constexpr int64_t kIntakeNow = 1'760'000'000;

// An event signed by the stand-in (an independent signer), as its JSON text.
std::string intake_signed(int kind, const Json& tags, std::string_view content,
                          int64_t created_at = kIntakeNow - 60) {
  Json request = {{"seed", kIntakeSeed},
                  {"created_at", created_at},
                  {"kind", kind},
                  {"tags", tags},
                  {"content", content}};
  return ServiceStandIn::instance().relay_sign(request.dump());
}

// Joins the event as text and does not parse it, so a member that occurs twice still reaches the
// intake twice.
std::string intake_frame(std::string_view event_json) {
  return "[\"EVENT\",\"live\"," + std::string(event_json) + "]";
}

// The general tag "velmor" comes before the board's, so the intake has to look past the first "t"
// to find the board. An empty subject adds no subject tag at all, which differs from a tag with
// empty text.
Json intake_board_tags(std::string_view board, std::string_view subject = {}) {
  Json tags = Json::array({Json::array({"t", "velmor"}), Json::array({"t", board})});
  if (!subject.empty()) tags.push_back(Json::array({"subject", subject}));
  return tags;
}

class RelayIntake : public ::testing::Test {
 protected:
  RelayIntake()
      : state_(tui_new_state(Network::Localhost)),
        clock_(*state_, kIntakeNow),
        session_(*state_, "wss://127.0.0.1/vmrchan") {}

  void take(std::string_view event_json) { relay_intake_event(session_, intake_frame(event_json)); }
  FeedState& feed() { return state_->feed; }
  size_t feed_count() {
    StateLock held(*state_);
    return feed().feed.count;
  }
  // `head` is the slot written next, so the newest item is one behind it. Adding 511 modulo 512
  // steps back without going below zero: head 1 gives slot 0, head 0 gives slot 511. This means
  // something only once an item has been filed.
  const FeedItem& newest() { return feed().feed.slots[(feed().feed.head + 511) % 512]; }

  // Declared before the clock and the session, which are built on the state, so that it is created
  // first and destroyed last.
  std::unique_ptr<AppState> state_;
  StateClock clock_;
  RelaySession session_;
};

TEST_F(RelayIntake, SignedMessageIsFiledUnderBoardAndThread) {
  const std::string event = intake_signed(42, intake_board_tags("/quant/", "gm"), "hello");
  take(event);
  ASSERT_EQ(feed_count(), 1u);
  const FeedItem& item = newest();
  EXPECT_EQ(item.view(), "hello");
  EXPECT_EQ(item.role, kRolePeer);
  EXPECT_EQ(item.source, kSourceRelay);
  EXPECT_EQ(item.status, kStatusReceived);
  // Index 1 shows that an existing board was matched: a fresh state has seven boards, so a created
  // one would have got index 7.
  EXPECT_EQ(item.board, 1);
  EXPECT_EQ(item.thread, 0);
  EXPECT_EQ(item.time, kIntakeNow - 60);
  const Json parsed = Json::parse(event);
  auto key = parse_hex_key(parsed["pubkey"].get<std::string>());
  ASSERT_TRUE(key);
  // The length compared is that of the item's author field, so this holds even if the item keeps
  // only the first bytes of the key.
  EXPECT_TRUE(std::equal(item.author.begin(), item.author.end(), key->begin()));
  ASSERT_EQ(feed().thread_count, 1);
  // `threads` is one table for the boards together, while an item's `thread` is the ordinal on its
  // own board. Both are 0 here because this is the first thread of all.
  EXPECT_EQ(feed().threads[0].title.view(), "gm");
  EXPECT_EQ(feed().threads[0].post_count, 1);

  // A second subject on the board is its second thread; kind 1 is taken like 42; a message
  // without a subject goes to thread 0.
  take(intake_signed(1, intake_board_tags("/quant/", "second"), "two"));
  EXPECT_EQ(newest().thread, 1);
  take(intake_signed(42, intake_board_tags("/quant/"), "three"));
  EXPECT_EQ(newest().thread, 0);
  EXPECT_EQ(feed().threads[0].post_count, 2);
  EXPECT_EQ(feed_count(), 3u);
}

TEST_F(RelayIntake, ForgedAlteredAndRepeatedEventsAreDropped) {
  const std::string good = intake_signed(42, intake_board_tags("/defi/", "t"), "genuine");
  Json parsed = Json::parse(good);

  // Flips the lowest bit of the last digit, so '6' becomes '7' and 'f' becomes 'e'. The text stays
  // lower-case hex of the same length, and the event can fail only for its value, not for its
  // form.
  auto flip_last_hex_bit = [](std::string hex) {
    const int v = hex_digit_value(hex.back());
    hex.back() = "0123456789abcdef"[v ^ 1];
    return hex;
  };
  Json bad_id = parsed;
  bad_id["id"] = flip_last_hex_bit(parsed["id"].get<std::string>());
  Json bad_sig = parsed;
  bad_sig["sig"] = flip_last_hex_bit(parsed["sig"].get<std::string>());
  Json other_text = parsed;
  other_text["content"] = "altered";
  // The signed tags and content first, and a second "content" after them: what is shown must be
  // what was signed, so the event is refused.
  std::string repeated = good;
  // Inserted just before the closing brace, in the text itself, because a parsed object would not
  // keep two members of one name.
  repeated.insert(repeated.size() - 1, R"(,"content":"forged")");
  std::string repeated_tags = good;
  repeated_tags.insert(repeated_tags.size() - 1, R"(,"tags":[["t","/scam/"]])");

  struct Case {
    const char* name;
    std::string event;
  };
  // Signed with created_at 0, sent without it.
  Json timeless = Json::parse(intake_signed(42, intake_board_tags("/defi/", "t"), "when", 0));
  // The id was computed over a time of 0. An intake that read a missing created_at as 0 would find
  // id and signature correct, so the absence itself has to be the reason for refusal.
  timeless.erase("created_at");
  // For a public key of small order the Ed25519 equation can hold with no private key behind it,
  // which is why the strict check is needed.
  const std::string forged = vmr::testing::small_order_forgery_json(
      kIntakeNow - 30, 42, {{"t", "velmor"}, {"t", "/defi/"}, {"subject", "t"}}, "forged");
  // The two upper-case entries still decode to the right bytes, and parse_hex_key takes either
  // case, so refusing them needs a check of its own.
  const std::vector<Case> cases = {
      {"a key of small order", forged},
      {"id in upper case", vmr::testing::upper_case_member(good, "id")},
      {"author in upper case", vmr::testing::upper_case_member(good, "pubkey")},
      {"no created_at", timeless.dump()},
      {"id off by one bit", bad_id.dump()},
      {"bad signature", bad_sig.dump()},
      {"content changed", other_text.dump()},
      {"content repeated", repeated},
      {"tags repeated", repeated_tags},
      {"not hex", R"({"id":"zz","pubkey":"zz","sig":"zz","kind":42,"tags":[],"content":""})"},
  };
  // Several of these carry the genuine id. They run before the genuine event, so its later
  // acceptance also shows that a refused event does not mark its id as seen.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    take(c.event);
    EXPECT_EQ(feed_count(), 0u);
  }
  // The real one is taken once, whether it comes on the live or on the history subscription.
  take(good);
  relay_intake_event(session_, "[\"EVENT\",\"hist\"," + good + "]");
  EXPECT_EQ(feed_count(), 1u);
  EXPECT_EQ(newest().view(), "genuine");
  EXPECT_EQ(feed().threads[0].post_count, 1);
}

TEST_F(RelayIntake, BoardsAreCreatedOnlyWhereAllowed) {
  // Kind 40 announces a board by name.
  take(intake_signed(40, intake_board_tags("/x/"), R"({"name":"/gov/"})"));
  // Seven boards plus /gov/ make eight. The name is taken from the content: had the tag /x/ made a
  // board as well, there would be nine.
  EXPECT_EQ(feed().board_count, 8);
  EXPECT_EQ(feed().boards[7].name.view(), "/gov/");
  // The changed content gives this event a new id, so it is not dropped as a duplicate; the
  // existing name is what stops a second board.
  take(intake_signed(40, intake_board_tags("/x/"), R"({"name":"/gov/","about":"again"})"));
  EXPECT_EQ(feed().board_count, 8);

  // A tag without slashes is dropped unless a board of that name exists.
  take(intake_signed(42, intake_board_tags("plain"), "no board"));
  EXPECT_EQ(feed_count(), 0u);
  {
    StateLock held(*state_);
    tui_add_board(held, feed(), "plain");
  }
  take(intake_signed(42, intake_board_tags("plain"), "has board"));
  ASSERT_EQ(feed_count(), 1u);
  EXPECT_EQ(newest().board, 8);
  // No "t" tag at all: dropped.
  take(intake_signed(42, Json::array({Json::array({"subject", "x"})}), "tagless"));
  EXPECT_EQ(feed_count(), 1u);

  // With 12 boards a new slash-delimited tag becomes the 13th; with 13 it is dropped.
  {
    StateLock held(*state_);
    for (int b = 9; b < 12; ++b) tui_add_board(held, feed(), "/b" + std::to_string(b) + "/");
  }
  // An assertion, because the next two messages test the limit only if exactly one place is left.
  ASSERT_EQ(feed().board_count, 12);
  take(intake_signed(42, intake_board_tags("/thirteen/"), "13th"));
  EXPECT_EQ(feed().board_count, 13);
  EXPECT_EQ(newest().board, 12);
  take(intake_signed(42, intake_board_tags("/fourteen/"), "14th"));
  EXPECT_EQ(feed().board_count, 13);
  EXPECT_EQ(feed_count(), 2u);
}

// A board holds five threads, s0 to s4 here. A further subject creates none, and its message is
// counted in the board's thread 0.
TEST_F(RelayIntake, SixthThreadFallsBackToThreadZero) {
  for (int k = 0; k < 5; ++k) {
    take(intake_signed(42, intake_board_tags("/nft/", "s" + std::to_string(k)), "p"));
    EXPECT_EQ(newest().thread, k);
  }
  take(intake_signed(42, intake_board_tags("/nft/", "sixth"), "lands in 0"));
  EXPECT_EQ(newest().thread, 0);
  EXPECT_EQ(feed().boards[4].thread_count, 5);
  EXPECT_EQ(feed().threads[0].post_count, 2);
  // A subject longer than a title matches the thread it created (its first 64 bytes).
  const std::string subject(70, 's');
  // The 70-byte subject has to be cut to 64 before it is compared with the stored title; compared
  // whole, it would never match and the second message would open another thread.
  take(intake_signed(42, intake_board_tags("/alpha/", subject), "a"));
  take(intake_signed(42, intake_board_tags("/alpha/", subject), "b"));
  EXPECT_EQ(feed().boards[5].thread_count, 1);
  EXPECT_EQ(newest().thread, 0);
}

TEST_F(RelayIntake, ContentLosesControlBytesAndIsCut) {
  // The length 13 is given because the text contains a zero byte. The literal is split after \x07
  // and \x7f since the next letters, c and d, are hex digits and would be read as part of the
  // escape.
  take(intake_signed(42, intake_board_tags("/meme/"),
                     std::string("a\0b\x07"
                                 "c\x7f"
                                 "d\te\nf\rg",
                                 13)));
  // Tab and line feed survive; the zero byte, 0x07, 0x7f and the carriage return are removed.
  EXPECT_EQ(newest().view(), "abcd\te\nfg");
  take(intake_signed(42, intake_board_tags("/meme/"), std::string(300, 'x') + "tail"));
  EXPECT_EQ(newest().text_length, 256);
  EXPECT_EQ(newest().view(), std::string(256, 'x'));
}

TEST(RelayIntakeHelpers, HexKeysAndKeyValues) {
  const std::string lower(64, 'a');
  // 22 digits and 42 zeros make the 64 needed. Digits 10 and 11 are "AB", hence byte 5 is 0xAB.
  const std::string mixed = "0123456789ABCDEFabcdef" + std::string(42, '0');
  EXPECT_TRUE(parse_hex_key(lower));
  auto key = parse_hex_key(mixed);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x01);
  EXPECT_EQ((*key)[5], 0xAB);
  // One digit short, one too many, the right length with a letter that is no hex digit, and empty.
  for (const std::string& bad :
       {std::string(63, 'a'), std::string(65, 'a'), std::string(62, 'a') + "g0", std::string()}) {
    EXPECT_FALSE(parse_hex_key(bad)) << bad;
  }

  // The value of "a" contains the word tags between escaped quotes; the backslash before the
  // second quote keeps it from matching `"tags":`.
  const std::string_view json = R"({"content" :"x","tags": 	[1],"kind":42,"a":"\"tags\":[9]"})";
  EXPECT_EQ(json_find_key_value(json, "tags"), json.find("[1]"));
  EXPECT_EQ(json_find_key_value(json, "kind"), json.find("42"));
  EXPECT_FALSE(json_find_key_value(json, "content"));  // a blank before the colon
  EXPECT_FALSE(json_find_key_value(json, "sig"));

  EXPECT_EQ(relay_source_text(kRoleUser, 0), "user");
  EXPECT_EQ(relay_source_text(kRolePeer, 4), "peer");
  EXPECT_EQ(relay_source_text(kRoleSystem, 3), "system");
  EXPECT_EQ(relay_source_text(kRoleAgent, kSourceRisk), "agent:risk");
  EXPECT_EQ(relay_source_text(kRoleAgent, kSourceScout), "agent:scout");
  EXPECT_EQ(relay_source_text(kRoleAgent, kSourceSystem), "agent:system");
  // Only an agent's source shows in the tag, and one without a tag of its own falls back to plain
  // "agent".
  EXPECT_EQ(relay_source_text(kRoleAgent, 2), "agent");
}

}  // namespace
}  // namespace vmr::tui

#include "tui/feed/relay_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/json_util.hpp"
#include "core/sanitize.hpp"
#include "social/chan/escape.hpp"
#include "support/captured_stderr.hpp"
#include "support/eventually.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/feed/history_store.hpp"
#include "tui/feed/relay_intake.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::CapturedStderr;
using vmr::testing::ServiceStandIn;

constexpr int64_t kRelayTestNow = 1'765'000'000;
constexpr std::string_view kRelayTestSeed =
    "2222222222222222222222222222222222222222222222222222222222222222";

// An in-memory stream: reads hand out `input`, writes are kept in `written`.
class RelayCaptureStream final : public ByteStream {
 public:
  Result<size_t> read_some(std::span<uint8_t> out) override {
    if (input.empty()) return 0;
    const size_t n = std::min(out.size(), input.size());
    std::copy_n(input.begin(), n, out.begin());
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  Result<void> write_all(std::span<const uint8_t> data) override {
    written.insert(written.end(), data.begin(), data.end());
    return {};
  }
  void close() override {}

  std::deque<uint8_t> input;
  std::vector<uint8_t> written;
};

// A connection over a capture stream; `stream` lives as long as `conn`.
struct RelayCaptured {
  RelayCaptured() : RelayCaptured(std::make_unique<RelayCaptureStream>()) {}
  RelayCaptureStream* stream;
  WsConnection conn;

  // The text payloads of the client frames written so far (pings and others as "#<opcode>").
  std::vector<std::string> sent_texts() {
    RelayCaptureStream copy;
    copy.input.assign(stream->written.begin(), stream->written.end());
    StreamReader reader(copy);
    std::vector<std::string> out;
    for (;;) {
      auto header = ws_read_frame_header(reader);
      if (!header) break;
      std::vector<uint8_t> payload(header->payload_length);
      if (!payload.empty() && !ws_read_exact(reader, payload)) break;
      if (header->masked) ws_unmask(payload, header->mask_key);
      if (header->opcode == kWsOpText) {
        out.emplace_back(payload.begin(), payload.end());
      } else {
        out.push_back("#" + std::to_string(header->opcode));
      }
    }
    return out;
  }

 private:
  explicit RelayCaptured(std::unique_ptr<RelayCaptureStream> s)
      : stream(s.get()), conn(std::move(s)) {
    conn.connected = true;
  }
};

// The identity a test signs with: the seed above under a fixed mask.
void relay_test_identity(AppState& state) {
  std::array<uint8_t, 32> seed{};
  ASSERT_TRUE(hex_decode_exact(kRelayTestSeed, seed));
  auto keypair = keypair_from_seed(seed);
  ASSERT_TRUE(keypair);
  RelayIdentity& id = state.feed.relay_identity;
  id.present = true;
  id.public_key = keypair->public_key;
  for (size_t i = 0; i < 32; ++i) {
    id.mask[i] = static_cast<uint8_t>(0xA5 ^ i);
    id.masked_seed[i] = seed[i] ^ id.mask[i];
  }
}

// The event log's lines, oldest first.
std::vector<std::string> relay_log_lines(AppState& state) {
  StateLock held(state);
  std::vector<std::string> out;
  for (size_t k = 0; k < state.event_log.count; ++k) {
    const EventLogEntry& e = state.event_log.oldest(k);
    out.emplace_back(e.text.data(), e.length);
  }
  return out;
}

bool relay_logged(AppState& state, std::string_view line) {
  auto lines = relay_log_lines(state);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The exact EVENT frame of a post, from the stand-in's own signature of the same fields.
std::string relay_expected_frame(int64_t created_at, const Json& tags, std::string_view content) {
  const Json request = {{"seed", kRelayTestSeed},
                        {"created_at", created_at},
                        {"kind", 42},
                        {"tags", tags},
                        {"content", content}};
  const Json e = Json::parse(ServiceStandIn::instance().relay_sign(request.dump()));
  return "[\"EVENT\",{\"id\":\"" + e["id"].get<std::string>() + "\",\"pubkey\":\"" +
         e["pubkey"].get<std::string>() + "\",\"created_at\":" + std::to_string(created_at) +
         ",\"kind\":42,\"tags\":" + tags.dump() + ",\"content\":" + Json(content).dump() +
         ",\"sig\":\"" + e["sig"].get<std::string>() + "\"}]";
}

class RelayPosting : public ::testing::Test {
 protected:
  RelayPosting()
      : state_(tui_new_state(Network::Localhost)),
        clock_(*state_, kRelayTestNow),
        session_(*state_, "wss://127.0.0.1/vmrchan") {
    relay_test_identity(*state_);
  }
  FeedState& feed() { return state_->feed; }
  void queue(const FeedItem& item) {
    StateLock held(*state_);
    tui_relay_outbox_push(held, feed(), item);
  }
  static FeedItem post(uint8_t role, uint8_t source, uint8_t board, uint8_t thread,
                       std::string_view text) {
    FeedItem item;
    item.role = role;
    item.source = source;
    item.board = board;
    item.thread = thread;
    item.set_text(text);
    return item;
  }

  std::unique_ptr<AppState> state_;
  StateClock clock_;
  RelaySession session_;
  RelayCaptured wire_;
};

TEST_F(RelayPosting, SignsTheExactKind42EventAndRecordsIt) {
  {
    StateLock held(*state_);
    ASSERT_TRUE(tui_chan_create_thread(held, feed(), 0, "gm \"all\""));
  }
  const std::string text = "hello \"quoted\"\tand\\ back\nline";
  queue(post(kRoleUser, kSourceSystem, 0, 0, text));
  relay_send_outbox(session_, wire_.conn);

  const Json tags =
      Json::array({Json::array({"t", "/defi/"}), Json::array({"subject", "gm \"all\""}),
                   Json::array({"source", "user"})});
  auto sent = wire_.sent_texts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], relay_expected_frame(kRelayTestNow, tags, text));

  // The post is in the feed as sent and waiting, and its acknowledgement is pending.
  const FeedItem& item = feed().feed.slots[0];
  EXPECT_EQ(feed().feed.count, 1);
  EXPECT_EQ(item.view(), text);
  EXPECT_EQ(item.status, kStatusSent);
  EXPECT_EQ(item.time, kRelayTestNow);
  EXPECT_EQ(feed().threads[0].post_count, 1);
  const Json event = Json::parse(sent[0])[1];
  const std::string id = event["id"].get<std::string>();
  EXPECT_TRUE(session_.acks[0].valid);
  EXPECT_EQ(session_.acks[0].feed_slot, 0);
  EXPECT_EQ(session_.acks[0].id_prefix, std::stoul(id.substr(0, 8), nullptr, 16));
  EXPECT_EQ(session_.last_send_time, kRelayTestNow);

  // Its echo from the relay is a duplicate; the relay's OK marks it acknowledged.
  relay_intake_event(session_, "[\"EVENT\",\"live\"," + event.dump() + "]");
  EXPECT_EQ(feed().feed.count, 1);
  relay_handle_message(session_, wire_.conn, "[\"OK\",\"" + id + "\",true,\"\"]");
  EXPECT_EQ(feed().feed.slots[0].status, kStatusAcked);
  EXPECT_FALSE(session_.acks[0].valid);
}

// A post from the application is escaped as `chan post` escapes it, so both sign the same event
// for the same text: tabs dropped from tags, control bytes from content, broken bytes as U+FFFD.
TEST_F(RelayPosting, PostsAreEscapedAsTheChanCommandEscapesThem) {
  const std::string title("gm\tall\x01\xFF", 8);
  const std::string text(
      "a\x01"
      "b\xFF\tc\xC3\xA9",
      8);
  {
    StateLock held(*state_);
    ASSERT_TRUE(tui_chan_create_thread(held, feed(), 0, title));
  }
  queue(post(kRoleUser, kSourceSystem, 0, 0, text));
  relay_send_outbox(session_, wire_.conn);
  auto sent = wire_.sent_texts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(R"(["subject",")" + escape_tag_value(title) + "\"]"), std::string::npos)
      << sent[0];
  EXPECT_NE(sent[0].find(R"("content":")" + escape_content(text) + "\""), std::string::npos)
      << sent[0];
  const Json event = Json::parse(sent[0])[1];
  EXPECT_EQ(event["content"].get<std::string>(), "ab\xEF\xBF\xBD\tc\xC3\xA9");
}

// A post its poster already showed in the feed is that one item, sent and then acknowledged, not
// a second copy; an older copy already sent is not taken for it.
TEST_F(RelayPosting, TheLocalCopyWaitsForTheOkInsteadOfASecondOne) {
  const FeedItem mine = post(kRoleUser, kSourceSystem, 0, 0, "gm");
  FeedItem earlier = mine;
  earlier.status = kStatusAcked;
  FeedItem theirs = mine;
  theirs.author = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    StateLock held(*state_);
    ASSERT_TRUE(tui_chan_create_thread(held, feed(), 0, "topic"));
    tui_feed_push(held, feed(), earlier);
    tui_feed_push(held, feed(), theirs);
    tui_feed_push(held, feed(), mine);
  }
  queue(mine);
  relay_send_outbox(session_, wire_.conn);
  ASSERT_EQ(wire_.sent_texts().size(), 1u);
  EXPECT_EQ(feed().feed.count, 3);
  EXPECT_EQ(feed().feed.slots[0].status, kStatusAcked);
  EXPECT_EQ(feed().feed.slots[1].status, kStatusReceived);
  EXPECT_EQ(feed().feed.slots[2].status, kStatusSent);
  EXPECT_EQ(feed().threads[0].post_count, 3);
  ASSERT_TRUE(session_.acks[0].valid);
  EXPECT_EQ(session_.acks[0].feed_slot, 2);

  const std::string id = Json::parse(wire_.sent_texts()[0])[1]["id"].get<std::string>();
  relay_handle_message(session_, wire_.conn, "[\"OK\",\"" + id + "\",true,\"\"]");
  EXPECT_EQ(feed().feed.slots[2].status, kStatusAcked);
}

TEST_F(RelayPosting, TagsFollowWhatThePostHas) {
  struct Case {
    FeedItem item;
    Json tags;
  };
  {
    StateLock held(*state_);
    ASSERT_TRUE(tui_chan_create_thread(held, feed(), 2, "topic"));
  }
  const std::vector<Case> cases = {
      {post(kRoleUser, kSourceSystem, 0, 0, "board only"),
       Json::array({Json::array({"t", "/defi/"}), Json::array({"source", "user"})})},
      {post(kRoleAgent, kSourceRisk, kNoBoard, 0, "risk"),
       Json::array({Json::array({"source", "agent:risk"})})},
      {post(kRoleAgent, 7, 2, 0, "thread"),
       Json::array({Json::array({"t", "/crypto/"}), Json::array({"subject", "topic"}),
                    Json::array({"source", "agent"})})},
  };
  int64_t now = kRelayTestNow;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item.view()));
    wire_.stream->written.clear();
    clock_.set_seconds(++now);
    queue(c.item);
    relay_send_outbox(session_, wire_.conn);
    auto sent = wire_.sent_texts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], relay_expected_frame(now, c.tags, c.item.view()));
  }
}

// A reply carries its thread's subject as the relay carried it, not the title cut for the screen:
// "S1 " and 30 CJK characters (93 bytes) shows as its first 20 characters (63 bytes, no broken
// character), and the reply's subject is the thread's whole, valid UTF-8, so that every reader
// files the reply under that thread.
TEST_F(RelayPosting, AReplyCarriesItsThreadsSubjectAsReceived) {
  std::string subject = "S1 ";
  for (int i = 0; i < 30; ++i) subject += "\xe6\xb5\x8b";  // U+6D4B
  const Json peer = {
      {"seed", std::string(64, '2')},
      {"created_at", kRelayTestNow - 60},
      {"kind", 42},
      {"tags", Json::array({Json::array({"t", "velmor"}), Json::array({"t", "/defi/"}),
                            Json::array({"subject", subject})})},
      {"content", "first"}};
  const std::string event = ServiceStandIn::instance().relay_sign(peer.dump());
  relay_intake_event(session_, "[\"EVENT\",\"live\"," + event + "]");
  ASSERT_EQ(feed().thread_count, 1);
  EXPECT_EQ(feed().threads[0].title.view(), subject.substr(0, 63));
  EXPECT_TRUE(is_plain_text(feed().threads[0].title.view()));
  EXPECT_EQ(feed().threads[0].subject.view(), subject);

  queue(post(kRoleUser, kSourceSystem, 0, 0, "reply"));
  relay_send_outbox(session_, wire_.conn);
  auto sent = wire_.sent_texts();
  ASSERT_EQ(sent.size(), 1u);
  const Json tags = Json::array({Json::array({"t", "/defi/"}), Json::array({"subject", subject}),
                                 Json::array({"source", "user"})});
  EXPECT_EQ(sent[0], relay_expected_frame(kRelayTestNow, tags, "reply"));
  const std::string sent_subject = Json::parse(sent[0])[1]["tags"][1][1].get<std::string>();
  EXPECT_TRUE(is_plain_text(sent_subject));
  EXPECT_EQ(sent_subject, subject);

  // A later post under the whole subject is filed in the same thread.
  Json again = peer;
  again["created_at"] = kRelayTestNow - 30;
  again["content"] = "second";
  relay_intake_event(
      session_, "[\"EVENT\",\"live\"," + ServiceStandIn::instance().relay_sign(again.dump()) + "]");
  EXPECT_EQ(feed().thread_count, 1);
  EXPECT_EQ(feed().threads[0].post_count, 3);
}

TEST_F(RelayPosting, OnePostPerSecondEmptySkippedNoIdentityLost) {
  queue(post(kRoleUser, 0, 0, 0, "one"));
  queue(post(kRoleUser, 0, 0, 0, ""));
  queue(post(kRoleUser, 0, 0, 0, "two"));
  queue(post(kRoleUser, 0, 0, 0, "three"));
  relay_send_outbox(session_, wire_.conn);
  relay_send_outbox(session_, wire_.conn);
  EXPECT_EQ(wire_.sent_texts().size(), 1u);
  clock_.advance_seconds(1);
  relay_send_outbox(session_, wire_.conn);  // skips the empty item, sends "two"
  clock_.advance_seconds(1);
  relay_send_outbox(session_, wire_.conn);
  auto sent = wire_.sent_texts();
  ASSERT_EQ(sent.size(), 3u);
  for (size_t i = 0; i < sent.size(); ++i) {
    const Json event = Json::parse(sent[i])[1];
    EXPECT_EQ(event["created_at"], kRelayTestNow + static_cast<int64_t>(i));
    EXPECT_EQ(event["content"], std::vector<std::string>({"one", "two", "three"})[i]);
  }
  EXPECT_EQ(feed().outbox.count, 0);

  // Without an identity each post is lost with one log line.
  state_->feed.relay_identity.present = false;
  queue(post(kRoleUser, 0, 0, 0, "lost 1"));
  queue(post(kRoleUser, 0, 0, 0, "lost 2"));
  clock_.advance_seconds(1);
  relay_send_outbox(session_, wire_.conn);
  clock_.advance_seconds(1);
  relay_send_outbox(session_, wire_.conn);
  EXPECT_EQ(wire_.sent_texts().size(), 3u);
  EXPECT_EQ(feed().outbox.count, 0);
  auto lines = relay_log_lines(*state_);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "vmrchan: send failed"), 2);
}

TEST_F(RelayPosting, AcknowledgementsAndRefusals) {
  session_.acks[3] = RelayAck{0xabcd1234, 7, true};
  feed().feed.slots[7].status = kStatusSent;
  struct Case {
    std::string message;
    const char* logged;  // nullptr: nothing
    bool still_pending;
  };
  const std::string long_reason(80, 'r');
  const std::vector<Case> cases = {
      {R"(["OK","ffff0000",true,""])", nullptr, true},  // another post's
      {R"(["OK","abcd1234",false,"blocked: spam"])", "vmrchan: rejected: blocked: spam", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    relay_handle_message(session_, wire_.conn, c.message);
    if (c.logged) {
      EXPECT_TRUE(relay_logged(*state_, c.logged));
    }
    EXPECT_EQ(session_.acks[3].valid, c.still_pending);
  }
  EXPECT_EQ(feed().feed.slots[7].status, kStatusSent);  // a refused post keeps status 1

  relay_handle_message(session_, wire_.conn, R"(["OK","00000001",false,"unterminated)");
  EXPECT_TRUE(relay_logged(*state_, "vmrchan: rejected: unknown"));
  relay_handle_message(session_, wire_.conn, "[\"OK\",\"00000002\",false,\"" + long_reason + "\"]");
  EXPECT_TRUE(relay_logged(*state_, "vmrchan: rejected: " + long_reason.substr(0, 50)));

  session_.acks[5] = RelayAck{0x0badf00d, 9, true};
  relay_handle_message(session_, wire_.conn, R"(["OK","0BADF00D",true,""])");
  EXPECT_EQ(feed().feed.slots[9].status, kStatusAcked);
  EXPECT_FALSE(session_.acks[5].valid);
  // The end of the live subscription's stored events keeps a pending acknowledgement: the relay
  // answers a post sent before it after it.
  session_.acks[1] = RelayAck{0x00c0ffee, 1, true};
  feed().feed.slots[1].status = kStatusSent;
  relay_handle_message(session_, wire_.conn, R"(["EOSE","live"])");
  EXPECT_TRUE(session_.acks[1].valid);
  relay_handle_message(session_, wire_.conn, R"(["OK","00c0ffee",true,""])");
  EXPECT_EQ(feed().feed.slots[1].status, kStatusAcked);
}

TEST_F(RelayPosting, HistoryRequestsQueueWhileOneIsOpen) {
  auto request = [&](uint8_t board, int64_t until) {
    {
      StateLock held(*state_);
      feed().history_request = true;
      feed().history_board = board;
      feed().history_until = until;
    }
    relay_take_history_request(session_, wire_.conn);
  };
  request(1, 5000);
  EXPECT_TRUE(session_.history_in_flight);
  EXPECT_TRUE(feed().history_loading);
  EXPECT_FALSE(feed().history_request);
  EXPECT_EQ(session_.boards_replayed, 0b10);
  for (int k = 0; k < 8; ++k) request(static_cast<uint8_t>(2 + k % 3), 4000 - k);
  EXPECT_EQ(session_.history_count, 8);
  // A ninth lowers the until time of the queue's head instead of being queued.
  request(6, 100);
  EXPECT_EQ(session_.history_count, 8);
  EXPECT_EQ(session_.history_queue[session_.history_head].until, 100);
  EXPECT_EQ(session_.history_queue[session_.history_head].board, 2);
  // A request without a positive until time is taken and ignored.
  request(0, 0);
  EXPECT_EQ(session_.history_count, 8);

  // The end of the open one closes it and sends the head of the queue; a board index past the
  // table uses the last board.
  session_.history_queue[session_.history_head].board = 40;
  relay_handle_message(session_, wire_.conn, R"(["EOSE","hist"])");
  auto sent = wire_.sent_texts();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0],
            R"(["REQ","hist",{"kinds":[40,42],"#t":["/quant/"],"until":5000,"limit":50}])");
  EXPECT_EQ(sent[1], R"(["CLOSE","hist"])");
  EXPECT_EQ(sent[2], R"(["REQ","hist",{"kinds":[40,42],"#t":["/scam/"],"until":100,"limit":50}])");
  EXPECT_EQ(session_.history_count, 7);
  EXPECT_TRUE(session_.history_in_flight);
  EXPECT_TRUE(feed().history_loading);
}

// A board's stored records go into the feed the first time its history is asked for, before the
// relay is asked; a second request asks the relay only.
TEST_F(RelayPosting, HistoryIsReplayedFromTheStoreOnceThenAskedOfTheRelay) {
  ChanStore store;
  ASSERT_TRUE(chan_store_open(store, vmr::testing::make_temp_dir() + "/history"));
  const std::string author(64, 'a');
  int64_t time = 100;
  for (std::string_view board : {"/quant/", "/defi/", "/quant/"}) {
    const std::string id = fmt::format("{:016x}{:048x}", time, 0);
    const std::string text = std::string(board) + " at " + std::to_string(time);
    chan_store_append(store, vmr::FeedItem{.role = 1, .kind = 4},
                      {id, author, board, text, time++});
  }
  relay_session_attach_store(session_, store);
  EXPECT_EQ(session_.newest_stored_time, 102);
  const auto ring = [&] {
    StateLock held(*state_);
    std::vector<std::string> texts;
    for (size_t k = 0; k < feed().feed.count; ++k) texts.emplace_back(feed().feed.oldest(k).view());
    return texts;
  };
  relay_request_history(session_, wire_.conn, 1, 5000);  // board 1 is /quant/
  EXPECT_EQ(ring(), (std::vector<std::string>{"/quant/ at 100", "/quant/ at 102"}));
  relay_handle_message(session_, wire_.conn, R"(["EOSE","hist"])");
  relay_request_history(session_, wire_.conn, 1, 90);
  EXPECT_EQ(ring().size(), 2u);
  const auto sent = wire_.sent_texts();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0],
            R"(["REQ","hist",{"kinds":[40,42],"#t":["/quant/"],"until":5000,"limit":50}])");
  EXPECT_EQ(sent[2], R"(["REQ","hist",{"kinds":[40,42],"#t":["/quant/"],"until":90,"limit":50}])");
}

TEST(RelayTexts, EscapingSubscriptionsAndSince) {
  // The history request asks for the board's tag as the chan command's filters do: control
  // bytes escaped, not dropped, and broken bytes as U+FFFD; a long tag is cut between characters
  // within 127 bytes.
  const std::string long_tag = std::string(125, 'a') + "\"tail";
  for (const std::string& tag :
       {std::string("/a\tb\rc\nd\"e\\f/"), std::string("x\x01y\x1fz\x7f", 6),
        std::string("/caf\xC3\xA9\xFF/"), long_tag}) {
    std::array<char, 256> request{};
    const std::string got(relay_history_request(request, tag, 7).value());
    const std::string want =
        tag == long_tag ? std::string(125, 'a') + "\\\"" : escape_filter_value(tag);
    EXPECT_EQ(got,
              R"(["REQ","hist",{"kinds":[40,42],"#t":[")" + want + R"("],"until":7,"limit":50}])")
        << tag;
  }
  std::array<char, 256> control{};
  EXPECT_EQ(relay_history_request(control, std::string("x\x01y", 3), 7).value(),
            R"(["REQ","hist",{"kinds":[40,42],"#t":["x\u0001y"],"until":7,"limit":50}])");

  std::array<char, 128> live{};
  EXPECT_EQ(relay_live_request(live, 1700000000).value(),
            R"(["REQ","live",{"kinds":[40,42],"#t":["velmor"],"since":1700000000}])");
  EXPECT_EQ(relay_live_since(0, 1'000'000'000), 1'000'000'000 - 604800);
  EXPECT_EQ(relay_live_since(-5, 1'000'000'000), 1'000'000'000 - 604800);
  EXPECT_EQ(relay_live_since(1'000'000'000 - 10, 1'000'000'000), 1'000'000'000 - 9);
  EXPECT_EQ(relay_live_since(5, 1'000'000'000), 1'000'000'000 - 604800);
  std::array<char, 256> hist{};
  EXPECT_EQ(relay_history_request(hist, "/de\"fi/", 42).value(),
            R"(["REQ","hist",{"kinds":[40,42],"#t":["/de\"fi/"],"until":42,"limit":50}])");
}

// ---- against the stand-in's relay, over TLS ----

// Records every wait of `state`'s relay thread; each takes a few real milliseconds, and `on_wait`
// may end the run.
class RelayWaits {
 public:
  explicit RelayWaits(AppState& state, std::function<void(size_t)> on_wait = {})
      : state_(state), on_wait_(std::move(on_wait)) {
    state_.seams.sleeper = [this](uint64_t ms) {
      size_t n = 0;
      {
        std::lock_guard lock(mutex_);
        waits_.push_back(ms);
        n = waits_.size();
      }
      if (on_wait_) on_wait_(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
  }
  ~RelayWaits() { state_.seams.sleeper = {}; }
  RelayWaits(const RelayWaits&) = delete;
  RelayWaits& operator=(const RelayWaits&) = delete;
  std::vector<uint64_t> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  AppState& state_;
  std::function<void(size_t)> on_wait_;
  std::mutex mutex_;
  std::vector<uint64_t> waits_;
};

class RelayLive : public ::testing::Test {
 protected:
  RelayLive()
      : relay_(ServiceStandIn::instance()),
        state_(tui_new_state(Network::Localhost)),
        clock_(*state_, kRelayTestNow),
        session_(*state_, relay_.tls_relay_url()),
        waits_(*state_) {
    session_.ca_file = relay_.ca_file();
  }
  ~RelayLive() override { stop(); }

  void start() {
    thread_ = std::thread([this] { chan_relay_thread(session_); });
  }
  void stop() {
    state_->quit.store(true);
    if (thread_.joinable()) thread_.join();
  }
  bool eventually(const std::function<bool()>& done) { return testing::eventually(done); }
  Json frames() { return Json::parse(relay_.relay_frames()); }
  // The received frames, as a list that outlives the call.
  Json frame_list() { return frames()["frames"]; }
  std::vector<std::string> texts_received() {
    std::vector<std::string> out;
    for (const Json& f : frame_list()) {
      if (f["type"] == "text") out.push_back(f["data"].get<std::string>());
    }
    return out;
  }
  size_t feed_count() {
    StateLock held(*state_);
    return state_->feed.feed.count;
  }
  std::string signed_event(std::string_view board, std::string_view content, bool store,
                           int64_t created_at = kRelayTestNow - 100) {
    const Json request = {
        {"seed", kRelayTestSeed},
        {"created_at", created_at},
        {"kind", 42},
        {"tags", Json::array({Json::array({"t", "velmor"}), Json::array({"t", board})})},
        {"content", content},
        {"store", store}};
    return relay_.relay_sign(request.dump());
  }

  ServiceStandIn& relay_;
  std::unique_ptr<AppState> state_;
  StateClock clock_;
  RelaySession session_;
  RelayWaits waits_;
  std::thread thread_;
};

TEST_F(RelayLive, SubscribesFillsTheFeedAndAnswersPings) {
  signed_event("/defi/", "stored before", true);
  Json forged = Json::parse(signed_event("/defi/", "will be forged", false));
  forged["content"] = "forged on the relay";
  relay_.plant_events("[" + forged.dump() + "]");
  start();
  ASSERT_TRUE(eventually([&] { return feed_count() == 1; }));
  EXPECT_TRUE(state_->feed.relay_connected);
  EXPECT_TRUE(relay_logged(*state_, "vmrchan relay connected"));
  EXPECT_EQ(state_->feed.feed.slots[0].view(), "stored before");

  const Json seen = frames();
  ASSERT_EQ(seen["upgrades"].size(), 1u);
  EXPECT_EQ(seen["upgrades"][0]["path"], "/vmrchan");
  EXPECT_EQ(seen["upgrades"][0]["host"], "127.0.0.1");
  auto texts = texts_received();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], kRelayBoardsRequest);
  EXPECT_EQ(texts[1], "[\"REQ\",\"live\",{\"kinds\":[40,42],\"#t\":[\"velmor\"],\"since\":" +
                          std::to_string(kRelayTestNow - 604800) + "}]");

  // A live event arrives; a forged push and a 3-byte ping follow.
  signed_event("/meme/", "live one", true);
  ASSERT_TRUE(eventually([&] { return feed_count() == 2; }));
  Json altered = Json::parse(signed_event("/meme/", "altered", false));
  altered["created_at"] = kRelayTestNow;
  Json push = Json::object();
  push["texts"] = Json::array({"[\"EVENT\",\"live\"," + altered.dump() + "]"});
  push["ping"] = "abc";
  relay_.relay_push(push.dump());
  ASSERT_TRUE(eventually([&] {
    for (const Json& f : frame_list()) {
      if (f["type"] == "pong" && f["data"] == "abc") return true;
    }
    return false;
  }));
  EXPECT_EQ(feed_count(), 2u);
  // The first turn pinged (the last ping time starts at 0).
  bool pinged = false;
  for (const Json& f : frame_list()) pinged = pinged || f["type"] == "ping";
  EXPECT_TRUE(pinged);
  stop();
  EXPECT_FALSE(state_->feed.relay_connected);
  EXPECT_TRUE(waits_.waits().empty());
}

// A message that comes in fragments, with a ping between them, is one event.
TEST_F(RelayLive, AFragmentedEventIsJoined) {
  start();
  ASSERT_TRUE(eventually([&] { return state_->feed.relay_connected; }));
  const std::string event =
      "[\"EVENT\",\"live\"," + signed_event("/defi/", "in pieces", false) + "]";
  Json push = Json::object();
  push["fragments"] = Json::array({event.substr(0, 5), event.substr(5, 40), event.substr(45)});
  ASSERT_EQ(relay_.relay_push(push.dump()), 1);
  ASSERT_TRUE(eventually([&] { return feed_count() == 1; }));
  EXPECT_EQ(state_->feed.feed.slots[0].view(), "in pieces");
  EXPECT_EQ(frames()["upgrades"].size(), 1u);
}

TEST_F(RelayLive, PostIsAcceptedOrRefusedByTheRelay) {
  relay_test_identity(*state_);
  // Queued before the connection: sent right after the subscriptions, so the relay's OK comes
  // after the end of the live subscription's stored events.
  {
    StateLock held(*state_);
    tui_chan_queue_post(held, state_->feed, 0, 0, "first post");
  }
  start();
  ASSERT_TRUE(eventually([&] {
    StateLock held(*state_);
    return state_->feed.feed.count == 1 && state_->feed.feed.slots[0].status == kStatusAcked;
  })) << ::testing::PrintToString(relay_log_lines(*state_))
      << relay_.relay_frames();
  const Json stored = Json::parse(relay_.stored_events());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["content"], "first post");

  relay_.relay_behaviour(R"({"refuse":"blocked: not today"})");
  clock_.advance_seconds(1);
  {
    StateLock held(*state_);
    tui_chan_queue_post(held, state_->feed, 0, 0, "second post");
  }
  ASSERT_TRUE(
      eventually([&] { return relay_logged(*state_, "vmrchan: rejected: blocked: not today"); }));
  EXPECT_EQ(state_->feed.feed.slots[1].status, kStatusSent);
}

TEST_F(RelayLive, HistoryIsAskedForAndClosed) {
  signed_event("/alpha/", "old one", true, kRelayTestNow - 900000);
  signed_event("/alpha/", "newer one", true, kRelayTestNow - 800000);
  start();
  ASSERT_TRUE(eventually([&] { return texts_received().size() >= 2; }));
  EXPECT_EQ(feed_count(), 0u);  // older than a week: not in the live subscription
  {
    StateLock held(*state_);
    state_->feed.history_request = true;
    state_->feed.history_board = 5;
    state_->feed.history_until = kRelayTestNow - 850000;
  }
  ASSERT_TRUE(eventually([&] {
    auto t = texts_received();
    return std::find(t.begin(), t.end(), std::string(kRelayHistoryClose)) != t.end();
  }));
  auto t = texts_received();
  EXPECT_NE(std::find(t.begin(), t.end(),
                      "[\"REQ\",\"hist\",{\"kinds\":[40,42],\"#t\":[\"/alpha/\"],\"until\":" +
                          std::to_string(kRelayTestNow - 850000) + ",\"limit\":50}]"),
            t.end());
  ASSERT_TRUE(eventually([&] {
    StateLock held(*state_);
    return !state_->feed.history_loading;
  }));
  EXPECT_EQ(feed_count(), 1u);
  EXPECT_EQ(state_->feed.feed.slots[0].view(), "old one");
}

// A "ws://" relay URL is taken as `chan` takes it, over plain TCP; every event filed in the feed
// is kept in the attached store, whose newest time the next live subscription starts after.
TEST_F(RelayLive, APlainWsRelayIsTakenAndWhatItFilesIsKept) {
  const std::string path = vmr::testing::make_temp_dir() + "/history";
  ChanStore store;
  ASSERT_TRUE(chan_store_open(store, path));
  relay_session_attach_store(session_, store);
  session_.relay_url = relay_.relay_url();
  ASSERT_TRUE(session_.relay_url.starts_with("ws://"));
  signed_event("/defi/", "over plain ws", true);
  start();
  ASSERT_TRUE(eventually([&] { return feed_count() == 1; }));
  stop();
  EXPECT_TRUE(relay_logged(*state_, "vmrchan relay connected"));
  EXPECT_EQ(frames()["upgrades"].size(), 1u);
  EXPECT_EQ(session_.newest_stored_time, kRelayTestNow - 100);

  ChanStore reopened;
  ASSERT_TRUE(chan_store_open(reopened, path));
  EXPECT_EQ(reopened.count, 1u);
  auto next_run = tui_new_state(Network::Localhost);
  StoreFeed next_feed(*next_run, /*file_threads=*/true);
  chan_store_load(reopened, next_feed);
  StateLock held(*next_run);
  ASSERT_EQ(next_run->feed.feed.count, 1u);
  EXPECT_EQ(next_run->feed.feed.oldest(0).view(), "over plain ws");
  EXPECT_EQ(next_run->feed.feed.oldest(0).time, kRelayTestNow - 100);
}

TEST_F(RelayLive, OversizedFrameClosesAndRetriesAfterOneSecond) {
  start();
  ASSERT_TRUE(eventually([&] { return state_->feed.relay_connected; }));
  ASSERT_EQ(relay_.relay_push(R"({"oversize":1048577})"), 1);
  ASSERT_TRUE(eventually([&] { return frames()["upgrades"].size() == 2; }));
  EXPECT_EQ(waits_.waits(), std::vector<uint64_t>({1000}));
  EXPECT_TRUE(
      relay_logged(*state_, "vmrchan: the relay sent a WebSocket message over the 1 MiB limit"));
  // No close frame was sent on the oversized connection.
  for (const Json& f : frame_list()) {
    if (f["n"] == 1 && f["type"] == "close") {
      EXPECT_NE(f["data"], "1000");
    }
  }
}

// A relay that breaks the protocol fails the session with what it did in the log, never a quiet
// end: an upgrade reply without the right accept value, a message over the limit, a frame cut, a
// fragmented message broken off by a new message or a close frame, or cut by the end of the stream.
TEST_F(RelayLive, ProtocolBreachesFailTheSession) {
  struct Case {
    std::string behaviour;
    Error error;
    std::string logged;
  };
  const Case cases[] = {
      {R"({"accept":"missing"})", Error::WsFailed,
       "vmrchan: the relay answered the upgrade without Sec-WebSocket-Accept"},
      {R"({"accept":"wrong"})", Error::WsFailed,
       "vmrchan: the relay answered the upgrade with a wrong Sec-WebSocket-Accept"},
      {R"({"oversize":1048577})", Error::StreamTooLong,
       "vmrchan: the relay sent a WebSocket message over the 1 MiB limit"},
      {R"({"cut":1})", Error::InsufficientData,
       "vmrchan: the relay cut a WebSocket frame short (the stream ended inside it)"},
      {R"({"cut":6})", Error::InsufficientData,
       "vmrchan: the relay cut a WebSocket frame short (the stream ended inside it)"},
      {R"({"fragment":"text"})", Error::InvalidData,
       "vmrchan: the relay broke off a fragmented WebSocket message before its end"},
      {R"({"fragment":"close"})", Error::InvalidData,
       "vmrchan: the relay broke off a fragmented WebSocket message before its end"},
      {R"({"fragment":"end"})", Error::InsufficientData,
       "vmrchan: the relay cut a WebSocket frame short (the stream ended inside it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    relay_.reset();
    relay_.relay_behaviour(c.behaviour);
    // A session that takes the breach quietly would run on: after 10 s it is told to quit, and
    // then ends as a success.
    std::jthread watchdog([this](std::stop_token stop) {
      for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!stop.stop_requested()) state_->quit.store(true);
    });
    auto run = relay_run_connection(session_);
    watchdog.request_stop();
    watchdog.join();
    state_->quit.store(false);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), c.error);
    EXPECT_TRUE(relay_logged(*state_, c.logged));
  }
}

TEST_F(RelayLive, RefusedUpgradeAndUrlFormsFail) {
  relay_.relay_behaviour(R"({"reject":200})");
  CapturedStderr err;
  EXPECT_EQ(relay_run_connection(session_).error(), Error::WsFailed);
  EXPECT_TRUE(relay_logged(*state_, "vmrchan: WS upgrade failed"));

  relay_.relay_behaviour("{}");
  const std::string tls_port = std::to_string(relay_.tls_port());
  session_.relay_url = "wss://127.0.0.1:" + tls_port + "/a/b";
  EXPECT_EQ(relay_run_connection(session_).error(), Error::WsFailed);
  const Json seen = frames();
  ASSERT_EQ(seen["upgrades"].size(), 2u);
  EXPECT_EQ(seen["upgrades"][1]["path"], "/a/b");
  EXPECT_EQ(seen["upgrades"][1]["host"], "127.0.0.1");

  // Host alone: port 443, where nothing listens here. A port that is not a number is no port.
  session_.relay_url = "wss://127.0.0.1";
  EXPECT_EQ(relay_run_connection(session_).error(), Error::ConnectFailed);
  session_.relay_url = "wss://127.0.0.1:https/vmrchan";
  EXPECT_EQ(relay_run_connection(session_).error(), Error::InvalidUrl);
  EXPECT_TRUE(relay_logged(*state_, "vmrchan: TCP connect failed"));
  // A plain certificate check failure is a TLS failure.
  session_.ca_file.clear();
  session_.relay_url = relay_.tls_relay_url();
  EXPECT_EQ(relay_run_connection(session_).error(), Error::TlsFailed);
  EXPECT_TRUE(relay_logged(*state_, "vmrchan: TLS failed"));
  EXPECT_TRUE(err.text.empty());
}

TEST(RelayBackOff, AnInvalidUrlRetriesWithGrowingWaits) {
  auto state = tui_new_state(Network::Localhost);
  RelaySession session(*state, "http://127.0.0.1:1/vmrchan");
  // The waits go by in slices of at most a second; the session names each back-off as it begins.
  std::vector<uint64_t> back_offs;
  uint32_t seen = 0;
  RelayWaits waits(*state, [&](size_t) {
    if (session.back_offs != seen) {
      seen = session.back_offs;
      back_offs.push_back(session.back_off_ms);
    }
    if (back_offs.size() == 7) state->quit.store(true);
  });
  CapturedStderr err;
  chan_relay_thread(session);
  EXPECT_EQ(back_offs, std::vector<uint64_t>({1000, 2000, 4000, 8000, 16000, 30000, 30000}));
  // Quit during the seventh back-off ends it at once: one slice of it went by.
  const std::vector<uint64_t> slices = waits.waits();
  EXPECT_EQ(std::accumulate(slices.begin(), slices.end(), uint64_t{0}), 61000u + 1000u);
  EXPECT_TRUE(std::all_of(slices.begin(), slices.end(), [](uint64_t ms) { return ms <= 1000; }));
  EXPECT_EQ(err.text, "vmrchan relay: session failed (InvalidUrl) — retrying\n");
  EXPECT_EQ(state->event_log.count, 0);  // an invalid URL logs nothing there
}

}  // namespace
}  // namespace vmr::tui

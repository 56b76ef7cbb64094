// Board reads against the product-service stand-in: the service's messages endpoint, then the
// relay over TLS (certificate made at test time) with signed, forged and altered events, and the
// failures that tell an unreachable relay from an empty board.
#include "social/chan/reads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "social/chan/board_create.hpp"
#include "social/chan/chan_fixture.hpp"
#include "social/chan/chan_test_events.hpp"
#include "social/chan/relay_read.hpp"
#include "support/captured_stderr.hpp"
#include "support/eventually.hpp"
#include "support/service_stand_in.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ScriptedReply;
using testing::ServiceStandIn;
using testing::signed_event_json;

// The wall clock in Unix milliseconds, the stand-in's clock for what it records.
int64_t unix_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class BoardReads : public ::testing::Test {
 protected:
  // The stand-in as the service and, over TLS, the relay, whose authority the TLS stream trusts.
  testing::StandInBoards boards_;
  ServiceStandIn& service_ = boards_.service;
  Settings& settings_ = boards_.settings;
  const Keypair author_ = testing::rfc8032_keypair();

  void messages_reply(int status, std::string body, bool always = false) {
    service_.script(ScriptedReply{
        .path = "/vmrchan/messages", .status = status, .body = std::move(body), .always = always});
  }
  // The HTTP read fails for the rest of the case, so reads go to the relay.
  void service_fails() { messages_reply(500, "busy", true); }
};

TEST_F(BoardReads, TheServiceReadsAndItsFailures) {
  struct Case {
    const char* name;
    std::string board;
    uint32_t limit;
    std::optional<std::pair<int, std::string>> reply;
    std::string target;  // the request sent; empty: none
    Result<std::vector<std::string>> ids;
  };
  const std::string ten = [] {
    std::string list;
    for (int i = 0; i < 10; ++i) list += (i ? "," : "") + fmt::format(R"({{"event_id":"m{}"}})", i);
    return R"({"messages":[)" + list + "]}";
  }();
  const std::vector<Case> cases = {
      {"slashes are trimmed", "/b/", 5, std::pair(200, R"({"messages":[]})"),
       "/vmrchan/messages?board=b&limit=5", std::vector<std::string>{}},
      {"every board", "", 7, std::pair(200, R"({"messages":[]})"), "/vmrchan/messages?limit=7",
       std::vector<std::string>{}},
      {"a board with '!' is not asked for", "b!", 5, std::nullopt, "",
       fail(Error::InvalidBoardName)},
      {"a URL past 256 bytes", std::string(230, 'b'), 5, std::nullopt, "",
       fail(Error::BadResponse)},
      {"board_not_found", "b", 5, std::pair(404, R"({"error":"board_not_found"})"),
       "/vmrchan/messages?board=b&limit=5", fail(Error::BoardNotFound)},
      {"a server error", "b", 5, std::pair(500, "oops"), "/vmrchan/messages?board=b&limit=5",
       fail(Error::HttpError)},
      {"not JSON", "", 5, std::pair(200, "<html>"), "/vmrchan/messages?limit=5",
       fail(Error::BadResponse)},
      {"no messages array", "", 5, std::pair(200, R"({"messages":{}})"),
       "/vmrchan/messages?limit=5", fail(Error::BadResponse)},
      {"three of ten, in order", "", 3, std::pair(200, ten), "/vmrchan/messages?limit=3",
       std::vector<std::string>{"m0", "m1", "m2"}},
      {"other boards and malformed entries are skipped", "/defi/", 5,
       std::pair(200, R"({"messages":[1,{"body":"no id"},{"event_id":"a","board":"meta"},)"
                      R"({"event_id":"b","board":"/defi/"},{"event_id":"c","board":"defi"}]})"),
       "/vmrchan/messages?board=defi&limit=5", std::vector<std::string>{"b", "c"}},
      {"a post given twice is one post", "", 2,
       std::pair(200, R"({"messages":[{"event_id":"a"},{"event_id":"a"},{"event_id":"b"}]})"),
       "/vmrchan/messages?limit=2", std::vector<std::string>{"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    if (c.reply) messages_reply(c.reply->first, c.reply->second);
    auto got = chan_fetch_http(settings_, c.limit, c.board);
    const auto sent = service_.requests();
    if (c.target.empty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].path, c.target);
    }
    ASSERT_EQ(got.has_value(), c.ids.has_value());
    if (!got) {
      EXPECT_EQ(got.error(), c.ids.error());
      continue;
    }
    std::vector<std::string> ids;
    for (const ChanPost& p : *got) ids.push_back(p.event_id);
    EXPECT_EQ(ids, *c.ids);
  }
}

TEST_F(BoardReads, ServiceFieldsAndTheirDefaults) {
  messages_reply(200, R"({"messages":[{"event_id":"a","board":"/defi/","body":"gm","anon_id":"x1",)"
                      R"("created_ts":1700000000,"reply_to_event_id":"r"},{"event_id":"b",)"
                      R"("created_ts":"soon"}]})");
  auto got = chan_fetch_http(settings_, 10, "");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  const ChanPost& a = (*got)[0];
  EXPECT_EQ(a.author, "x1");
  EXPECT_EQ(a.created_at, 1700000000);
  EXPECT_EQ(a.body, "gm");
  EXPECT_EQ(a.reply_to, "r");
  EXPECT_EQ(a.board, "/defi/");
  const ChanPost& b = (*got)[1];
  EXPECT_EQ(b.author, "anon");
  EXPECT_EQ(b.created_at, 0);
  EXPECT_EQ(b.body, "");
}

// A service that answers, even with nothing, is the answer: the relay is not asked.
TEST_F(BoardReads, AnAnsweringServiceKeepsTheRelayOut) {
  messages_reply(200, R"({"messages":[]})");
  settings_.set(Setting::RelayUrl, "ws://127.0.0.1:1/vmrchan");
  CapturedStderr err;
  auto got = chan_fetch_posts(settings_, R"(["REQ","t",{}])", 10, "");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(err.text, "");
}

// Over TLS from the relay: only authentic EVENT lines become posts, with the thread root and the
// board read from the tags; notices, the end of stored events and broken lines are skipped.
TEST_F(BoardReads, RelayPostsAreAuthenticEventsOnly) {
  service_fails();
  const std::string opening = signed_event_json(
      author_, 1700000300, 42, {{"t", "velmor"}, {"t", "/defi/"}, {"subject", "S"}}, "gm");
  const std::string root_marked = signed_event_json(
      author_, 1700000200, 42, {{"e", "A", "", "reply"}, {"e", "B", "", "root"}}, "re");
  const std::string unmarked =
      signed_event_json(author_, 1700000100, 42, {{"e", "A"}, {"e", "B"}, {"t", "b"}}, "re2");
  Json altered = Json::parse(signed_event_json(author_, 1700000050, 42, {}, "honest"));
  altered["content"] = "forged words";
  Json stolen = Json::parse(signed_event_json(author_, 1700000040, 42, {}, "x"));
  stolen["pubkey"] = std::string(64, 'a');
  service_.plant_events("[" + opening + "," + root_marked + "," + unmarked + "," + altered.dump() +
                        "," + stolen.dump() + "]");
  service_.relay_behaviour(
      R"({"before":["[\"NOTICE\",\"hello\"]","[]",)"
      R"("[\"EVENT\",\"th1\",{\"id\":\"x\",\"pubkey\":\"p\",\"content\":\"c\",)"
      R"(\"created_at\":\"1\"}]"]})");

  CapturedStderr err;
  auto got = chan_fetch_posts(settings_, R"(["REQ","th1",{"kinds":[42],"limit":10}])", 50, "");
  ASSERT_TRUE(got) << err.text;
  // The relay's notice is shown; it does not end the read.
  EXPECT_EQ(err.text, "vmrchan relay notice: hello\n");
  ASSERT_EQ(got->size(), 3u);
  const ChanPost& op = (*got)[0];
  EXPECT_EQ(op.event_id, Json::parse(opening)["id"]);
  EXPECT_EQ(op.author, testing::kRfc8032Public);
  EXPECT_EQ(op.created_at, 1700000300);
  EXPECT_EQ(op.body, "gm");
  EXPECT_EQ(op.reply_to, "");
  EXPECT_EQ(op.board, "/defi/");
  EXPECT_EQ(op.subject, "S");
  EXPECT_EQ((*got)[1].reply_to, "B");
  EXPECT_EQ((*got)[2].reply_to, "A");
  EXPECT_EQ((*got)[2].board, "b");
}

// A read is its own: the end of stored events, CLOSED and events count only with the subscription
// id the read sent, whatever another subscription's (or no subscription's) messages say; an event
// sent more than once is one event; the relay's notices are shown up to 5, the rest counted in one
// line, however many it sends.
TEST_F(BoardReads, AReadIsItsOwn) {
  const std::string opening = signed_event_json(author_, 1700000200, 42, {{"t", "/defi/"}}, "gm");
  const std::string reply = signed_event_json(author_, 1700000100, 42, {{"e", "A"}}, "re");
  const std::string stranger = signed_event_json(author_, 1700000300, 42, {}, "not asked for");
  std::string five;
  for (int i = 1; i <= 5; ++i) five += fmt::format("vmrchan relay notice: notice {}\n", i);
  struct Case {
    const char* name;
    std::string behaviour;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"another subscription's EOSE and CLOSED first",
       R"({"before":["[\"EOSE\",\"other-id\"]",)"
       R"("[\"CLOSED\",\"other-id\",\"auth-required: not yours\"]"]})",
       ""},
      {"an EOSE of no subscription", R"({"before":["[\"EOSE\"]"]})", ""},
      {"an EOSE and a CLOSED whose id is not a text",
       R"({"before":["[\"EOSE\",7]","[\"CLOSED\",null,\"gone\"]","[\"EOSE\",[\"t\"]]"]})", ""},
      {"another subscription's event",
       Json{{"before", Json::array({"[\"EVENT\",\"other-id\"," + stranger + "]"})}}.dump(), ""},
      {"each event three times", R"({"repeat":3})", ""},
      {"five notices", R"({"notices":5})", five},
      {"100,000 notices", R"({"notices":100000})",
       five + "  (99995 more relay notices not shown)\n"},
  };
  // A flood of notices is work the test gives the read: it has the suite's ceiling for its reply,
  // not the program's 10 seconds, which a busy machine under the sanitizers may need for it.
  const testing::RelayWait at_the_ceiling(testing::kWorkCeiling.count());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_.plant_events("[" + opening + "," + reply + "]");
    service_.relay_behaviour(c.behaviour);
    CapturedStderr err;
    auto got = relay_read(settings_, R"(["REQ","t",{}])", 100);
    ASSERT_TRUE(got) << last_relay_error();
    EXPECT_EQ(*got, "[\"EVENT\",\"t\"," + opening + "]\n[\"EVENT\",\"t\"," + reply +
                        "]\n[\"EOSE\",\"t\"]\n");
    EXPECT_EQ(posts_from_relay_output(*got).size(), 2u);
    EXPECT_EQ(err.text.substr(0, 4096), c.err);
  }
  // A request that is not a subscription is refused before anything is sent.
  service_.reset();
  EXPECT_EQ(relay_read(settings_, R"(["EVENT",{}])", 100), fail(Error::FormatError));
  EXPECT_EQ(relay_read(settings_, R"(["REQ",7,{}])", 100), fail(Error::FormatError));
  EXPECT_EQ(Json::parse(service_.relay_frames())["upgrades"].size(), 0u);
}

// One line per relay message, and the signed copy of an event wins: a forged copy sent before the
// genuine event (same id, other content) neither hides it nor is kept; an EVENT whose tokens are
// parted by raw line breaks stays one line; an EOSE whose text holds raw line breaks and text that
// looks like events ends the read as one line, and nothing of its text becomes an event.
TEST_F(BoardReads, OneLinePerMessageAndTheSignedCopyWins) {
  const std::string opening = signed_event_json(author_, 1700000200, 42, {{"t", "/defi/"}}, "gm");
  const std::string reply = signed_event_json(author_, 1700000100, 42, {{"e", "A"}}, "re");
  const std::string stranger = signed_event_json(author_, 1700000300, 42, {}, "smuggled");
  Json forged = Json::parse(opening);
  forged["content"] = "forged words";
  const auto event_frame = [](const std::string& event) {
    return "[\"EVENT\",\"t\"," + event + "]";
  };
  struct Case {
    const char* name;
    std::vector<std::string> sent;  // the relay's messages, in order
    std::string want;               // relay_read's reply
    std::vector<std::string> contents;
  };
  const std::string both =
      event_frame(opening) + "\n" + event_frame(reply) + "\n[\"EOSE\",\"t\"]\n";
  const std::vector<Case> cases = {
      {"a forged copy before the genuine event",
       {event_frame(forged.dump()), event_frame(opening), event_frame(reply), "[\"EOSE\",\"t\"]"},
       both,
       {"gm", "re"}},
      {"a forged copy after it",
       {event_frame(opening), event_frame(forged.dump()), event_frame(reply), "[\"EOSE\",\"t\"]"},
       both,
       {"gm", "re"}},
      {"an event parted by raw line breaks",
       {"[\"EVENT\",\r\n\"t\",\n" + opening + "\n]", event_frame(reply), "[\"EOSE\",\"t\"]"},
       "[\"EVENT\",  \"t\", " + opening + " ]\n" + event_frame(reply) + "\n[\"EOSE\",\"t\"]\n",
       {"gm", "re"}},
      {"an EOSE holding raw line breaks and an event",
       {event_frame(opening),
        "[\"EOSE\",\"t\",\n" + event_frame(stranger) + "\n,\r\n" + event_frame(reply) + "\n]"},
       event_frame(opening) + "\n[\"EOSE\",\"t\"]\n",
       {"gm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_.relay_behaviour(Json{{"before", c.sent}}.dump());
    CapturedStderr err;
    auto got = relay_read(settings_, R"(["REQ","t",{}])", 100);
    ASSERT_TRUE(got) << last_relay_error();
    EXPECT_EQ(*got, c.want);
    const std::vector<ChanPost> posts = posts_from_relay_output(*got);
    ASSERT_EQ(posts.size(), c.contents.size());
    for (size_t i = 0; i < posts.size(); ++i) EXPECT_EQ(posts[i].body, c.contents[i]);
    EXPECT_EQ(err.text, "");
  }
}

TEST_F(BoardReads, RelayLimitsAndTheEndOfStoredEvents) {
  std::string events = "[";
  for (int i = 0; i < 10; ++i) {
    events += (i ? "," : "") + signed_event_json(author_, 1700000000 + i, 42, {}, "n");
  }
  service_.plant_events(events + "]");
  // The relay keeps the subscription open after the stored events: the read ends at EOSE, long
  // before its time would (measured from the relay's receipt of the request, so that the
  // connection's handshakes on a loaded machine are not counted).
  auto all = relay_read(settings_, R"(["REQ","s",{}])", 100);
  EXPECT_LT(unix_ms_now() - service_.relay_last_text_at(), 3000);
  ASSERT_TRUE(all);
  EXPECT_EQ(std::count(all->begin(), all->end(), '\n'), 11);
  EXPECT_TRUE(all->ends_with("[\"EOSE\",\"s\"]\n"));

  auto four = relay_read(settings_, R"(["REQ","s",{}])", 4);
  ASSERT_TRUE(four);
  EXPECT_EQ(std::count(four->begin(), four->end(), '\n'), 4);

  // Events are kept whole up to 512 KiB; one that does not fit is left out and counted, and the
  // read goes on to the relay's end: an event over the cap by itself, or one past what is kept.
  struct Capped {
    const char* name;
    std::vector<size_t> sizes;  // the events' contents, newest (first sent) first
    std::vector<size_t> kept;   // the events returned, by their place in `sizes`
  };
  const std::vector<Capped> capped_cases = {
      {"a first event of 600 KB and two posts", {600000, 4, 5}, {1, 2}},
      {"three events of 200 KiB", {200 * 1024, 200 * 1024, 200 * 1024}, {0, 1}},
  };
  for (const Capped& c : capped_cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    std::vector<std::string> sent;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      sent.push_back(signed_event_json(author_, 1700000100 - static_cast<int64_t>(i), 42, {},
                                       std::string(c.sizes[i], 'x')));
    }
    std::string planted = "[";
    for (const std::string& e : sent) planted += (planted.size() > 1 ? "," : "") + e;
    service_.plant_events(planted + "]");
    CapturedStderr err;
    auto capped = relay_read(settings_, R"(["REQ","s",{}])", 100);
    ASSERT_TRUE(capped) << last_relay_error();
    std::string want;
    for (size_t i : c.kept) want += "[\"EVENT\",\"s\"," + sent[i] + "]\n";
    EXPECT_EQ(*capped, want + "[\"EOSE\",\"s\"]\n");
    EXPECT_EQ(err.text, "  (1 event left out: past the 512 KiB a relay read keeps)\n");
  }
}

// A relay that cannot be reached (or fails a check) is told apart from an empty board.
TEST_F(BoardReads, RelayFailuresAndTheirMessages) {
  const std::string unreachable = "vmrchan relay UNREACHABLE (not an empty board)\n";
  const std::string blind = "  reads and posts stay blind until the relay answers\n";
  struct Case {
    const char* name;
    std::string relay_url;
    std::optional<std::string> ca_file;
    std::string behaviour;
    Error error;
    std::string err;
  };
  const std::string tls = service_.tls_relay_url();
  const std::string plain = service_.relay_url();
  const std::string cut_short =
      "  status: the relay cut a WebSocket frame short (the stream ended inside it)\n";
  const std::string broken_off =
      "  status: the relay broke off a fragmented WebSocket message before its end\n";
  const std::vector<Case> cases = {
      {"an untrusted certificate", tls, std::nullopt, "{}", Error::RelayUnreachable,
       unreachable + "  relay:  " + tls + "\n" +
           "  status: certificate verify failed: self-signed certificate\n" + blind},
      {"a closed port", "ws://127.0.0.1:1/vmrchan", std::nullopt, "{}", Error::RelayUnreachable,
       unreachable + "  relay:  ws://127.0.0.1:1/vmrchan\n" +
           "  status: cannot connect to 127.0.0.1:1: ConnectionRefused\n" + blind},
      // User information is never the host, and its password is never shown.
      {"a user part", "ws://u:SECRETPW@127.0.0.1:1/vmrchan", std::nullopt, "{}",
       Error::RelayUnreachable,
       unreachable + "  relay:  ws://***@127.0.0.1:1/vmrchan\n" +
           "  status: cannot connect to 127.0.0.1:1: ConnectionRefused\n" + blind},
      {"a refused upgrade", tls, service_.ca_file(), R"({"reject":403})", Error::RelayUnreachable,
       unreachable + "  relay:  " + tls + "\n" +
           "  status: the relay did not accept the WebSocket upgrade\n" + blind},
      // Its reply never ended: not an empty board.
      {"a relay that hangs up at once", tls, service_.ca_file(), R"({"drop":true})",
       Error::RelayUnreachable,
       unreachable + "  relay:  " + tls + "\n" +
           "  status: the relay ended the connection before the end of its reply\n" + blind},
      // Protocol breaches are failures, never an empty board.
      {"an upgrade without Sec-WebSocket-Accept", plain, std::nullopt, R"({"accept":"missing"})",
       Error::RelayUnreachable,
       unreachable + "  relay:  " + plain + "\n" +
           "  status: the relay answered the upgrade without Sec-WebSocket-Accept\n" + blind},
      {"an upgrade with a wrong Sec-WebSocket-Accept", tls, service_.ca_file(),
       R"({"accept":"wrong"})", Error::RelayUnreachable,
       unreachable + "  relay:  " + tls + "\n" +
           "  status: the relay answered the upgrade with a wrong "
           "Sec-WebSocket-Accept\n" +
           blind},
      {"a frame over the limit", plain, std::nullopt, R"({"oversize":1048577})",
       Error::RelayUnreachable,
       unreachable + "  relay:  " + plain + "\n" +
           "  status: the relay sent a WebSocket message over the 1 MiB limit\n" + blind},
      {"a stream cut inside a frame's header", plain, std::nullopt, R"({"cut":1})",
       Error::RelayUnreachable, unreachable + "  relay:  " + plain + "\n" + cut_short + blind},
      {"a stream cut inside a frame's payload", tls, service_.ca_file(), R"({"cut":5})",
       Error::RelayUnreachable, unreachable + "  relay:  " + tls + "\n" + cut_short + blind},
      {"a fragment followed by a new message", plain, std::nullopt, R"({"fragment":"text"})",
       Error::RelayUnreachable, unreachable + "  relay:  " + plain + "\n" + broken_off + blind},
      {"a fragment followed by a close frame", tls, service_.ca_file(), R"({"fragment":"close"})",
       Error::RelayUnreachable, unreachable + "  relay:  " + tls + "\n" + broken_off + blind},
      {"a fragment followed by the end of the stream", plain, std::nullopt, R"({"fragment":"end"})",
       Error::RelayUnreachable, unreachable + "  relay:  " + plain + "\n" + cut_short + blind},
      {"a relay URL of another scheme", "https://relay.example/vmrchan", std::nullopt, "{}",
       Error::InvalidUrl, "Relay connection failed: https://relay.example/vmrchan\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_fails();
    service_.relay_behaviour(c.behaviour);
    settings_.set(Setting::RelayUrl, c.relay_url);
    if (c.ca_file) {
      settings_.set(Setting::CaFile, *c.ca_file);
    } else {
      settings_.unset(Setting::CaFile);
    }
    CapturedStderr err;
    auto got = chan_fetch_posts(settings_, R"(["REQ","t",{}])", 20, "");
    EXPECT_EQ(got, fail(c.error));
    EXPECT_EQ(err.text, c.err);
  }
}

// A relay that never stops sending, or sends one byte at a time, holds neither a read nor a publish
// past its time: pings, pongs and empty continuation frames sent without pause, and answers
// trickled a byte every 100 ms, over ws:// (the TCP stream) and wss:// (the TLS stream). The
// shortened time runs from the request sent (the connection and the TLS handshake keep the
// product's bound), and the promise is measured from the relay's receipt of it to the read's end.
TEST_F(BoardReads, RelayReadsEndAtTheirTimeWhateverTheRelaySends) {
  static constexpr uint64_t kWaitMs = 400;
  // Far longer than the read's time, so that a read that outlasts it shows.
  const std::string flood_for = R"(,"floodMs":4000})";
  // A relay notice as a JSON string inside the behaviour.
  const std::string notice = R"([\"NOTICE\",\")" + std::string(200, 'n') + R"(\"])";
  const std::string no_end = "the relay did not end its reply within 400 ms";
  struct Case {
    const char* name;
    std::string behaviour;
    bool publish;
    Error error;
    // last_relay_error() after a read; empty: not checked (whether the first fragment came before
    // the time is the machine's speed; AReadIsCompleteOnlyAtItsEnd's "a message never finished"
    // checks that status by the relay's events)
    std::string status;
  };
  // A read that the time ends with no event came is a failure, never an empty board.
  const std::vector<Case> cases = {
      {"pings without pause", R"({"flood":"ping")" + flood_for, false, Error::RelayUnreachable,
       no_end},
      {"pongs without pause", R"({"flood":"pong")" + flood_for, false, Error::RelayUnreachable,
       no_end},
      {"binary messages without pause", R"({"flood":"binary")" + flood_for, false,
       Error::RelayUnreachable, no_end},
      {"a message never ended", R"({"flood":"empty")" + flood_for, false, Error::RelayUnreachable,
       ""},
      {"a byte every 100 ms", R"({"trickle":100,"before":[")" + notice + "\"]}", false,
       Error::RelayUnreachable, no_end},
      {"pings instead of an answer to an event", R"({"flood":"ping")" + flood_for, true,
       Error::Timeout, ""},
  };
  const testing::RelayWait short_wait(kWaitMs);
  for (const std::string& url : {service_.relay_url(), service_.tls_relay_url()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(url + ": " + c.name);
      service_.reset();
      service_.relay_behaviour(c.behaviour);
      settings_.set(Setting::RelayUrl, url);
      Error error = Error::Unexpected;
      if (c.publish) {
        // The publish's own bound, as the board's creation gives it, holds the connection and the
        // TLS handshake; the shortened time runs from the event sent.
        auto got = relay_publish(settings_, R"(["EVENT",{}])", "x", kBoardCreateWaitMs);
        ASSERT_FALSE(got);
        error = got.error();
      } else {
        auto got = relay_read(settings_, R"(["REQ","s",{}])", 100);
        ASSERT_FALSE(got) << *got;
        error = got.error();
        if (!c.status.empty()) {
          EXPECT_EQ(last_relay_error(), c.status);
        }
        EXPECT_TRUE(last_relay_error_is_breach());
      }
      const int64_t ended = unix_ms_now();
      EXPECT_EQ(error, c.error) << error_name(error);
      const int64_t sent = service_.relay_last_text_at();
      ASSERT_GT(sent, 0);
      EXPECT_LT(ended - sent, static_cast<int64_t>(kWaitMs + 1200));
    }
  }
}

// A read is complete only at the relay's end of stored events (EOSE). Whatever else ends it fails
// it with the cause named (exit 2 for the commands), the events before it dropped: CLOSED, a close
// frame of any code or form (also as the first frame), the end of the connection, a text that is
// not JSON, a continuation with no message open, a message never finished, and the time run out
// with no event. A notice is shown and the read goes on; the time run out after some events shows
// them with a line saying so; an end with no event is an empty board. The reads keep the product's
// bound; a row whose end is the time run out ends its wait once the read has taken what the relay
// sent.
TEST_F(BoardReads, AReadIsCompleteOnlyAtItsEnd) {
  const std::string opening = signed_event_json(author_, 1700000200, 42, {{"t", "/defi/"}}, "gm");
  const std::string reply = signed_event_json(author_, 1700000100, 42, {{"e", "A"}}, "re");
  const std::string unreachable = "vmrchan relay UNREACHABLE (not an empty board)\n";
  const std::string blind = "  reads and posts stay blind until the relay answers\n";
  const std::string before_end = "the relay closed the connection before the end of its reply";
  struct Case {
    const char* name;
    std::string behaviour;
    bool planted;        // the two events are stored
    std::string status;  // the failure's reason; empty: the read succeeds
    size_t posts = 0;
    std::string err;              // what a successful read prints
    bool until_answered = false;  // the time runs out once the relay's answer was read
  };
  const std::vector<Case> cases = {
      {"CLOSED", R"({"closed":"auth-required: sign in first"})", true,
       "the relay closed the subscription: auth-required: sign in first"},
      {"CLOSED with a control byte in its reason", R"({"closed":"no\u001b[2J"})", true,
       "the relay closed the subscription: no\\x1b[2J"},
      {"a close frame of code 1011 after the events", R"({"close":"03f3"})", true,
       before_end + " (code 1011)"},
      {"a close frame of code 5", R"({"close":"0005"})", true, before_end + " (code 5)"},
      {"a close frame of one byte", R"({"close":"03"})", true, before_end},
      {"an empty close frame", R"({"close":""})", true, before_end},
      {"a close frame as the first frame", R"({"close":"03e8"})", false,
       before_end + " (code 1000)"},
      {"a text that is not JSON", R"({"before":["not json"]})", true,
       "the relay sent a message that is not JSON"},
      {"a continuation with no message open", R"({"stray":true})", true,
       "the relay sent a WebSocket continuation frame with no message open"},
      {"a message never finished", R"({"fragment":"open"})", true,
       "the relay left a fragmented WebSocket message unfinished", 0, "", true},
      {"silence", R"({"silent":true})", true, "the relay did not end its reply within 10 s", 0, "",
       true},
      {"a notice, then the end", R"({"before":["[\"NOTICE\",\"slow down\\u0007\"]"]})", true, "", 2,
       "vmrchan relay notice: slow down\\x07\n"},
      {"the time runs out after the events", R"({"noEose":true})", true, "", 2,
       "  (the relay did not end its reply in time; 2 events received)\n", true},
      {"the end with no event", "{}", false, "", 0, ""},
  };
  // A service URL too long for the messages route fails the service's read before it sends
  // anything: the reads go to the relay.
  settings_.set(Setting::ServiceUrl, "http://127.0.0.1:1/" + std::string(240, 's'));
  for (const std::string& url : {service_.relay_url(), service_.tls_relay_url()}) {
    settings_.set(Setting::RelayUrl, url);
    for (const Case& c : cases) {
      SCOPED_TRACE(url + ": " + c.name);
      service_.reset();
      if (c.planted) service_.plant_events("[" + opening + "," + reply + "]");
      service_.relay_behaviour(c.behaviour);
      CapturedStderr err;
      Result<std::vector<ChanPost>> got = fail(Error::Unexpected);
      const auto read = [&] { got = chan_fetch_posts(settings_, R"(["REQ","t",{}])", 20, ""); };
      if (c.until_answered) {
        service_.run_until_relay_answered(read);
      } else {
        read();
      }
      if (!c.status.empty()) {
        EXPECT_EQ(got, fail(Error::RelayUnreachable));
        EXPECT_EQ(err.text,
                  unreachable + "  relay:  " + url + "\n  status: " + c.status + "\n" + blind);
        continue;
      }
      ASSERT_TRUE(got) << err.text;
      EXPECT_EQ(got->size(), c.posts);
      EXPECT_EQ(err.text, c.err);
    }
  }
}

// A relay address in IPv6 form connects, over ws:// and wss://, and the upgrade names the host in
// its brackets.
TEST_F(BoardReads, AnIpv6RelayAddressConnects) {
  if (!testing::has_ipv6_loopback()) GTEST_SKIP() << "machine: this machine has no ::1";
  service_.plant_events("[" + signed_event_json(author_, 1700000000, 42, {}, "gm") + "]");
  for (const auto& [url, port] :
       {std::pair("ws://[::1]:" + std::to_string(service_.port()) + "/vmrchan", service_.port()),
        std::pair("wss://[::1]:" + std::to_string(service_.tls_port()) + "/vmrchan",
                  service_.tls_port())}) {
    SCOPED_TRACE(url);
    settings_.set(Setting::RelayUrl, url);
    auto got = relay_read(settings_, R"(["REQ","s",{}])", 100);
    ASSERT_TRUE(got) << last_relay_error();
    EXPECT_EQ(posts_from_relay_output(*got).size(), 1u);
    const Json upgrades = Json::parse(service_.relay_frames())["upgrades"];
    ASSERT_FALSE(upgrades.empty());
    EXPECT_EQ(upgrades.back()["host"], "[::1]:" + std::to_string(port));
  }
  // A failure names the address as the URL writes it.
  settings_.set(Setting::RelayUrl, "ws://[::1]:1/vmrchan");
  EXPECT_EQ(relay_read(settings_, R"(["REQ","s",{}])", 100), fail(Error::RelayUnreachable));
  EXPECT_EQ(last_relay_error(), "cannot connect to [::1]:1: ConnectionRefused");
}

TEST(FormatAgeAgo, Table) {
  constexpr int64_t kNow = 1700000000;
  const std::pair<int64_t, const char*> cases[] = {
      {0, "??:??"},
      {kNow + 1, "future"},
      {kNow, "0s ago"},
      {kNow - 59, "59s ago"},
      {kNow - 60, "1m ago"},
      {kNow - 3599, "59m ago"},
      {kNow - 3600, "1h ago"},
      {kNow - 86399, "23h ago"},
      {kNow - 86400, "1d ago"},
      {INT64_MIN, "?d"},
  };
  for (const auto& [time, text] : cases) {
    SCOPED_TRACE(time);
    EXPECT_EQ(format_age_ago(time, kNow), text);
  }
}

TEST(NoPostsFound, WithAndWithoutABoard) {
  CapturedStderr err;
  print_no_posts_found("");
  print_no_posts_found("/d\x1b/");
  EXPECT_EQ(err.text, "  (no posts found)\n\n  (no posts found on /d\\x1b/)\n\n");
}

}  // namespace
}  // namespace vmr

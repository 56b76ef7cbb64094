// The thread listing: options, the relay request, canned posts to the exact table and JSON, and
// the whole listing read from the stand-in's service and, when that fails, its relay over TLS.
#include "social/chan/threads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/hex.hpp"
#include "social/chan/chan_fixture.hpp"
#include "social/chan/chan_test_events.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/service_stand_in.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ServiceStandIn;

constexpr int64_t kThreadsNow = 1700000000;

constexpr std::string_view kHeader =
    "BOARD    | DATE      | # | AUTHOR   | SUBJECT                         | USR | MSG | REP | "
    "PREVIEW\n"
    "---------+-----------+---+----------+---------------------------------+-----+-----+-----+"
    "----------------------------------------\n";

class ThreadListing : public ::testing::Test {
 protected:
  // The listing's Context: `settings`, and the clock at kThreadsNow.
  static Context at_now(const Settings& settings) {
    return testing::with_still_time(testing::command_context_with(settings), kThreadsNow * 1000);
  }

  static ChanPost post(std::string id, std::string author, int64_t age, std::string body,
                       std::string reply_to = "", std::string board = "",
                       std::string subject = "") {
    return {std::move(id),       std::move(author), kThreadsNow - age, std::move(body),
            std::move(reply_to), std::move(board),  std::move(subject)};
  }

  // Three threads: t1 with replies by B, B and its own author; t2 newer than t1's last reply;
  // t3 the oldest opening post but with the newest reply. One reply names no listed thread.
  const std::vector<ChanPost> posts_ = {
      post("t1", "aaaaaaaa11", 120, "first thread body", "", "/defi/"),
      post("r1", "bbbbbbbb22", 100, "re", "t1"),
      post("r2", "bbbbbbbb22", 90, "re", "t1"),
      post("r3", "aaaaaaaa11", 80, "re", "t1"),
      post("t2", "cccccccc33", 30, "\x1b[2J" + std::string(36, 'x'), "", "",
           "S" + std::string(49, 'u')),
      post("t3", "dddddddd44", 7200, "0123456789abcdefghijklmnopqrstuvwxyzABC", "",
           "/verylongboardname/"),
      post("r4", "eeee", 5, "late", "t3"),
      post("r5", "ffff", 1, "lost", "unknown"),
  };

  std::string table(size_t count, std::optional<std::string_view> owner = std::nullopt) {
    auto threads = collect_threads(posts_, owner);
    threads.resize(std::min(threads.size(), count));
    return format_threads_table(threads, posts_.size(), owner.has_value(), kThreadsNow);
  }
};

TEST_F(ThreadListing, TableOfCannedPosts) {
  const std::string t3_row =
      "/verylon | 5s ago    |  1 | dddddddd | 0123456789abcdefghijklmnopqrst  |   2 |   2 |   1 | "
      "0123456789abcdefghijklmnopqrstuvwxyzABC\n";
  const std::string t2_row =
      "-        | 30s ago   |  2 | cccccccc | Suuuuuuuuuuuuuuuuuuuuuuuuuuuuuu |   1 |   1 |   0 | "
      "?[2Jxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\n";
  const std::string t1_row =
      "/defi/   | 1m ago    |  3 | aaaaaaaa | first thread body               |   2 |   4 |   2 | "
      "first thread body\n";
  EXPECT_EQ(table(50), std::string(kHeader) + t3_row + t2_row + t1_row +
                           "\n  Threads: 3  |  Total msgs: 7  |  Events fetched: 8\n");
  EXPECT_EQ(table(1), std::string(kHeader) + t3_row +
                          "\n  Threads: 1  |  Total msgs: 2  |  Events fetched: 8\n");
  // Threads opened by others stay out, even where the owner replied.
  EXPECT_EQ(
      table(50, "aaaaaaaa11"),
      std::string(kHeader) +
          "/defi/   | 1m ago    |  1 | aaaaaaaa | first thread body               |   2 |   4 "
          "|   2 | first thread body\n"
          "\n  Threads: 1  |  Total msgs: 4  |  Events fetched: 8  |  (own threads)\n");
  EXPECT_EQ(table(50, "bbbbbbbb22"),
            std::string(kHeader) +
                "\n  Threads: 0  |  Total msgs: 0  |  Events fetched: 8  |  (own threads)\n");
}

TEST_F(ThreadListing, EdgesOfTheTable) {
  EXPECT_EQ(format_threads_table({}, 0, false, kThreadsNow),
            std::string(kHeader) + "\n  Threads: 0  |  Total msgs: 0  |  Events fetched: 0\n");
  // Replies only: no rows, but every event counted.
  const std::vector<ChanPost> replies = {post("r", "a", 1, "x", "t"), post("s", "b", 2, "y", "t")};
  EXPECT_EQ(format_threads_table(collect_threads(replies, std::nullopt), 2, false, kThreadsNow),
            std::string(kHeader) + "\n  Threads: 0  |  Total msgs: 0  |  Events fetched: 2\n");
  // A later opening post with the same id replaces the earlier one.
  const std::vector<ChanPost> twice = {post("t", "a", 9, "old"), post("t", "b", 8, "new")};
  const auto threads = collect_threads(twice, std::nullopt);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].preview, "new");
  EXPECT_TRUE(compare_threads_by_last_activity(threads[0], ThreadEntry{.last_activity = 0}));
}

TEST_F(ThreadListing, JsonOfCannedPosts) {
  auto threads = collect_threads(posts_, std::nullopt);
  EXPECT_EQ(
      format_threads_json("/defi/\"", threads),
      R"({"board":"/defi/\"","threads":[)"
      R"({"thread_id":"t3","op_preview":"0123456789abcdefghijklmnopqrstuvwxyzABC","op_sender_anon_id":"dddddddd","reply_count":1,"last_ts":1699999995},)"
      R"({"thread_id":"t2","op_preview":"\u001b[2Jxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","op_sender_anon_id":"cccccccc","reply_count":0,"last_ts":1699999970},)"
      R"({"thread_id":"t1","op_preview":"first thread body","op_sender_anon_id":"aaaaaaaa","reply_count":3,"last_ts":1699999920}]})"
      "\n");
  EXPECT_EQ(format_threads_json("", {}), "{\"board\":\"\",\"threads\":[]}\n");
}

TEST(ThreadOptionsAndRequest, Table) {
  struct Case {
    std::vector<std::string_view> words;
    ThreadOptions want;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"-b", "x", "-n", "100"}, {.count = 100, .limit = 400, .board = "x"}},
      {{"-n", "100", "-b", "x"}, {.count = 100, .limit = 800, .board = "x"}},
      {{"--count", "-0", "--limit", "+7"}, {.count = 0, .limit = 7}},
      // An author's key is not a board.
      {{"--pubkey", "K", "/defi/"}, {.board = "/defi/"}},
      {{"-p", "K"}, {}},
      {{"-n", "3", "-l"}, {.count = 3}},
      {{"/defi/", "/meta/", "--json"}, {.board = "/defi/", .json = true}},
      {{"--board", "x", "/meta/", "-j"}, {.limit = 400, .board = "x", .json = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    const auto got = read_thread_options(c.words);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->count, c.want.count);
    EXPECT_EQ(got->limit, c.want.limit);
    EXPECT_EQ(got->board, c.want.board);
    EXPECT_EQ(got->json, c.want.json);
  }
  EXPECT_EQ(thread_request({}).value(), R"(["REQ","th1",{"kinds":[40,42],"limit":200}])");
  EXPECT_EQ(thread_request({.limit = 400, .board = "/de\"fi/"}).value(),
            R"(["REQ","th1",{"kinds":[1,42],"#t":["/de\"fi/"],"limit":400}])");
  // The board is asked for as the terminal application asks: controls escaped, broken bytes as
  // U+FFFD.
  EXPECT_EQ(
      thread_request({.limit = 400, .board = std::string("/a\x01\xFF/", 5)}).value(),
      "[\"REQ\",\"th1\",{\"kinds\":[1,42],\"#t\":[\"/a\\u0001\xEF\xBF\xBD/\"],\"limit\":400}]");
  EXPECT_EQ(thread_request({.board = std::string(220, 'b')}).error(), Error::FormatError);
}

// own_threads: every board is read and only the author's opening posts are listed.
TEST_F(ThreadListing, OwnThreadsReadEveryBoard) {
  auto& service = ServiceStandIn::instance();
  service.reset();
  const Settings settings = Settings().set(Setting::ServiceUrl, service.url());
  const Keypair author = testing::rfc8032_keypair();
  const std::string key = hex_encode(author.public_key.bytes);
  service.plant_events("[" +
                       testing::signed_event_json(author, kThreadsNow - 61, 42,
                                                  {{"t", "velmor"}, {"t", "/defi/"}}, "mine") +
                       "]");
  CapturedStderr err;
  const std::vector<std::string_view> words = {"--pubkey", key};
  ASSERT_TRUE(chan_list_threads(at_now(settings), words, key));
  EXPECT_EQ(
      err.text,
      "Fetching vmrchan own threads...\n\n" + std::string(kHeader) +
          "/defi/   | 1m ago    |  1 | d75a9801 | mine                            |   1 |   1 "
          "|   0 | mine\n"
          "\n  Threads: 1  |  Total msgs: 1  |  Events fetched: 1  |  (own threads)\n");
  const auto asked = service.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, "/vmrchan/messages?limit=620");
}

// The whole listing: a post read from the service, then the same post from the relay over TLS
// when the service's messages route fails.
TEST_F(ThreadListing, ListsFromTheServiceAndFromTheRelay) {
  const testing::StandInBoards boards;
  ServiceStandIn& service = boards.service;
  const Settings& settings = boards.settings;
  const Keypair author = testing::rfc8032_keypair();
  const std::string event = testing::signed_event_json(
      author, kThreadsNow - 61, 42, {{"t", "velmor"}, {"t", "/defi/"}}, "gm from the board");
  service.plant_events("[" + event + "]");
  const std::string row =
      "/defi/   | 1m ago    |  1 | d75a9801 | gm from the board               |   1 |   1 |   0 | "
      "gm from the board\n";
  const std::vector<std::string_view> words = {"-b", "/defi/"};
  for (const bool relay : {false, true}) {
    SCOPED_TRACE(relay ? "relay" : "service");
    if (relay) {
      service.script(
          testing::ScriptedReply{.path = "/vmrchan/messages", .status = 503, .always = true});
    }
    CapturedStderr err;
    ASSERT_TRUE(chan_list_threads(at_now(settings), words, std::nullopt));
    EXPECT_EQ(err.text, "Fetching vmrchan threads...\n\n" + std::string(kHeader) + row +
                            "\n  Threads: 1  |  Total msgs: 1  |  Events fetched: 1\n");
  }
  const auto asked = service.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].path, "/vmrchan/messages?board=defi&limit=1220");
}

// Only events their authors signed are listed, each once: a forgery under a key of small order
// and a genuine event replayed with its id or its author in upper case are dropped.
TEST_F(ThreadListing, ForgedAndRespelledEventsAreNotListed) {
  const testing::StandInBoards boards;
  ServiceStandIn& service = boards.service;
  const Settings& settings = boards.settings;
  service.script(
      testing::ScriptedReply{.path = "/vmrchan/messages", .status = 503, .always = true});
  const std::vector<std::vector<std::string>> tags = {{"t", "velmor"}, {"t", "/defi/"}};
  const Keypair author = testing::rfc8032_keypair();
  const std::string genuine = testing::signed_event_json(author, kThreadsNow - 61, 42, tags, "gm");
  // Another event, since the relay sends one event of an id.
  const std::string other = testing::signed_event_json(author, kThreadsNow - 50, 42, tags, "gm2");
  service.plant_events("[" + genuine + "," + testing::upper_case_member(genuine, "id") + "," +
                       testing::upper_case_member(other, "pubkey") + "," +
                       testing::small_order_forgery_json(kThreadsNow - 30, 42, tags, "forged") +
                       "]");
  const std::string row =
      "/defi/   | 1m ago    |  1 | d75a9801 | gm                              |   1 |   1 |   0 | "
      "gm\n";
  CapturedStderr err;
  const std::vector<std::string_view> words = {"-b", "/defi/"};
  ASSERT_TRUE(chan_list_threads(at_now(settings), words, std::nullopt));
  EXPECT_EQ(err.text, "Fetching vmrchan threads...\n\n" + std::string(kHeader) + row +
                          "\n  Threads: 1  |  Total msgs: 1  |  Events fetched: 1\n");
}

}  // namespace
}  // namespace vmr

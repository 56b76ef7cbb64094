// Agent posts against the product-service stand-in: the tags of the options, the board's channel
// looked up on the service and cached, the refusals that still end successfully, and the event
// that the stand-in's relay checks and keeps.
#include "social/chan/agent_post.hpp"

#include <gtest/gtest.h>

#include "social/chan/chan_test_events.hpp"
#include "social/chat/chat_fixture.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ServiceStandIn;

const std::string kChannel(64, 'c');

class AgentPost : public ::testing::Test {
 protected:
  // The cache belongs to the process and outlives a test: a board resolved earlier would skip its
  // lookup and upset the counts.
  void SetUp() override { clear_channel_cache_for_testing(); }
  void TearDown() override { clear_channel_cache_for_testing(); }

  ServiceStandIn& service_ = ServiceStandIn::instance();
  Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());
  std::string key_ = testing::write_keypair_json(testing::make_temp_dir() + "/id.json",
                                                 testing::rfc8032_keypair());

  struct Run {
    CommandResult result;
    std::string err;
  };
  // Feeds content as standard input and copies the stderr text out while the capture still stands.
  // args holds views, so the strings behind them must live until the call returns. The final
  // newline is not published: "gm\n" arrives as "gm".
  Run post(std::vector<std::string_view> args, const std::string& content = "gm\n") {
    testing::ScopedStdin in(content);
    CapturedStderr err;
    const Context ctx = testing::command_context_with(settings_, std::nullopt, key_);
    CommandResult result = chan_agent_post(ctx, args);
    return {result, err.text};
  }

  // The board's creation event, as the service's board list reads it (unchecked).
  void plant_board(std::string_view board, std::string_view channel) {
    // Doubled braces are fmt's escape for literal ones. "defi" is planted as "/defi/", while the
    // post's own tag carries the bare name.
    service_.plant_events(
        fmt::format(R"([{{"kind":40,"id":"{}","tags":[["t","/{}/"]]}}])", channel, board));
  }

  // The events handed to the publish endpoint, in order.
  std::vector<Json> published() {
    // Picks the publish requests out of everything the service was asked. A post that the relay
    // then refuses is listed too, since the request did arrive.
    std::vector<Json> events;
    for (const auto& r : service_.requests()) {
      if (r.method == "POST" && r.path == "/vmrchan/publish") events.push_back(*json_parse(r.body));
    }
    return events;
  }
  size_t board_lookups() {
    size_t n = 0;
    for (const auto& r : service_.requests()) n += r.path == "/vmrchan/boards" ? 1 : 0;
    return n;
  }
};

TEST_F(AgentPost, TagsOfTheOptions) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::string tags;
    std::string err;
  };
  const std::string c = kChannel;
  const std::string kind1 =
      "vmrchan: kind 1 is not persisted by this relay (it keeps 40/42) — this post will be "
      "dropped; pass --kind 42\n";
  // Of the kinds here, 42 (the default) and 5 carry the root tag; 1 and 7 do not, even when 7 is
  // given a channel. In a persona a tab turns into a space and a quote survives. Numbers are
  // printed afresh, not copied: "-0" gives "0" and "-1e3" gives "-1000.0".
  const std::vector<Case> cases = {
      {"defaults, the channel looked up",
       {"--board", "/defi/"},
       R"([["t","defi"],["persona","unknown"],["motive","just_bored"],["action","post_new"],)"
       R"(["e",")" +
           c + R"(","","root"],["agent_id","0"],["post_n","0"]])",
       ""},
      {"kind 1 has no root",
       {"-b", "defi", "--kind", "1"},
       R"([["t","defi"],["persona","unknown"],["motive","just_bored"],["action","post_new"],)"
       R"(["agent_id","0"],["post_n","0"]])",
       kind1},
      {"kind 5 with a channel",
       {"-b", "x", "--kind", "5", "--channel-id", "C"},
       R"([["t","x"],["persona","unknown"],["motive","just_bored"],["action","post_new"],)"
       R"(["e","C","","root"],["agent_id","0"],["post_n","0"]])",
       ""},
      {"kind 7 with a channel",
       {"-b", "x", "--kind", "7", "--channel-id", "C"},
       R"([["t","x"],["persona","unknown"],["motive","just_bored"],["action","post_new"],)"
       R"(["agent_id","0"],["post_n","0"]])",
       ""},
      {"every option",
       {"-b",        "/x/", "--agent-id", "12", "--persona",    "a\tb\"c", "--motive", "m",
        "--action",  "a",   "-e",         "R",  "--channel-id", "C",       "--post-n", "3",
        "--gap-pct", "7.5", "--event-id", "E"},
       R"([["t","x"],["persona","a b\"c"],["motive","m"],["action","a"],["reply_to","R"],)"
       R"(["e","C","","root"],["agent_id","12"],["post_n","3"],["gap_pct","7.5"]])",
       "vmrchan: --event-id is ignored — a NIP-01 id is derived from the event\n"},
      {"numbers at the edges of their sizes",
       {"-b", "x", "--agent-id", "4294967295", "--post-n", "-0", "--gap-pct", "-1e3",
        "--channel-id", "C"},
       R"([["t","x"],["persona","unknown"],["motive","just_bored"],["action","post_new"],)"
       R"(["e","C","","root"],["agent_id","4294967295"],["post_n","0"],["gap_pct","-1000.0"]])",
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Without the reset, requests of earlier cases would still be listed and the count of exactly
    // one event would fail from the second case on.
    service_.reset();
    plant_board("defi", kChannel);
    const Run r = post(k.args);
    ASSERT_TRUE(r.result) << r.err;
    const auto events = published();
    ASSERT_EQ(events.size(), 1u) << r.err;
    // Compared as parsed JSON: spacing is free, but the order of the tags and their string values
    // must match.
    EXPECT_EQ(events[0]["tags"], json_parse(k.tags).value());
    EXPECT_EQ(events[0]["content"], "gm");
    // A prefix check, so an empty expectation accepts whatever was printed.
    EXPECT_TRUE(r.err.starts_with(k.err)) << r.err;
  }
}

TEST_F(AgentPost, TheRelayKeepsTheEventAtTheGivenTime) {
  plant_board("defi", kChannel);
  // Milliseconds are cut, not rounded: 1700000000999 becomes 1700000000 seconds. A tab inside the
  // content survives, unlike one in a persona.
  const Run r = post({"--board", "/defi/", "--ts-ms", "1700000000999"}, "line\twith tab\n");
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.err, "");
  auto stored = json_parse(service_.stored_events());
  ASSERT_TRUE(stored && stored->size() == 2) << service_.stored_events();
  const Json& event = (*stored)[1];
  EXPECT_EQ(event["created_at"], 1700000000);
  EXPECT_EQ(event["kind"], 42);
  EXPECT_EQ(event["content"], "line\twith tab");
  EXPECT_TRUE(relay_event_is_authentic(event));
}

TEST_F(AgentPost, TheChannelCacheAndItsLimit) {
  // One board more than the cache holds, each with its own letter as id, from 'b' for b1 to 'j'
  // for b9, so that a mixed-up channel shows.
  for (int i = 1; i <= 9; ++i) plant_board("b" + std::to_string(i), std::string(64, 'a' + i));
  for (int i = 1; i <= 9; ++i) {
    SCOPED_TRACE(i);
    const std::string board = "b" + std::to_string(i);
    const Run r = post({"--board", board});
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.err, i == 9 ? "vmrchan: channel cache full (8 boards) — resolving 'b9' uncached "
                              "every post\n"
                            : "");
    // After t, persona, motive and action the root tag is at index 4; its element 1 is the channel
    // id.
    EXPECT_EQ(published().back()["tags"][4][1], std::string(64, 'a' + i));
  }
  EXPECT_EQ(board_lookups(), 9u);
  (void)post({"--board", "b1"});  // cached
  (void)post({"--board", "b9"});  // not
  // Nine lookups from the loop, none for b1, one more for b9, which found no free slot.
  EXPECT_EQ(board_lookups(), 10u);
  // A board the service does not know has no channel.
  const Run unknown = post({"--board", "nope"});
  ASSERT_TRUE(unknown.result);
  // With no channel the root tag is left out, and agent_id moves up to index 4.
  EXPECT_EQ(published().back()["tags"][4][0], "agent_id");
}

TEST_F(AgentPost, FailuresAreReportedAndEndSuccessfully) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::string content;
    std::string err_start;
    bool sent;
  };
  // A quote escapes to two bytes, so 4,096 of them fill the 8,192-byte content buffer exactly. The
  // byte 0x01 escapes to six, so 1,400 make 8,400 and are refused, though the input is well under
  // the stdin limit. The refused kind 1 counts as sent because its request reached the publish
  // endpoint.
  const std::vector<Case> cases = {
      {"5,000 quotes",
       {"-b", "x", "--channel-id", "C"},
       std::string(5000, '"'),
       "vmrchan: post-swarm content too large to escape — not sending a truncated post\n",
       false},
      {"4,096 quotes escape to 8,192 bytes, which fit",
       {"-b", "x", "--channel-id", "C"},
       std::string(4096, '"'),
       "",
       true},
      {"control bytes past 8,192 escaped",
       {"-b", "x", "--channel-id", "C"},
       std::string(1400, '\x01'),
       "vmrchan: post-swarm content too large to escape — not sending a truncated post\n",
       false},
      {"no key pair",
       {"-b", "x", "--keypair", "/nonexistent/k.json"},
       "gm",
       "Error opening keypair file '/nonexistent/k.json': error.FileNotFound\n"
       "vmrchan: post-swarm needs a keypair to sign (/nonexistent/k.json): FileNotFound\n",
       false},
      {"the relay refuses kind 1",
       {"-b", "x", "--kind", "1"},
       "gm",
       "vmrchan: kind 1 is not persisted by this relay (it keeps 40/42) — this post will be "
       "dropped; pass --kind 42\nvmrchan: relay rejected the post: "
       "{\"ok\":false,\"error\":\"blocked: kind 1",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    const Run r = post(c.args, c.content);
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    EXPECT_EQ(published().size(), c.sent ? 1u : 0u);
  }
  // The service down: curl's reason, still a success.
  settings_.set(Setting::ServiceUrl, "http://127.0.0.1:1");
  // curl's code 7 is a failed connection. The channel is given, so the publish is the first
  // failure reported.
  const Run r = post({"-b", "x", "--channel-id", "C"});
  EXPECT_TRUE(r.result);
  EXPECT_TRUE(r.err.starts_with("vmrchan: publish transport failed: curl: (7) ")) << r.err;
}

}  // namespace
}  // namespace vmr

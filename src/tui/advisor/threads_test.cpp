/*
 * Drives the advisor's monitor cycle and chat step by hand with chosen times and states, then runs
 * the real threads once. The helpers return copies of the chat log and of the agent's posts, taken
 * under the state lock, and the tests compare those copies. A monitor test keeps one state and one
 * MonitorMemory over its cycles, so what a cycle does depends on the cycles before it and the
 * order of the steps matters. The chat worker test swaps the model road for small functions that
 * need no model, and the last test types into the panel while the threads run.
 */
#include "tui/advisor/threads.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/account_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/tui_key_press.hpp"
#include "support/tui_state_fixture.hpp"
#include "support/vmr_process.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/advisor/memories.hpp"
#include "tui/app/background.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/keys/keys.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::ScopedEnv;

// Far from zero on purpose: a last-run time of 0 then lies long in the past, which makes a cadence
// due at once.
constexpr int64_t kThreadsT0 = 1'700'000'000;

// Copies the log under the lock, so it can also be called while the worker threads are writing to
// the chat.
std::vector<ChatMessage> threads_chat(AppState& state) {
  std::array<ChatMessage, kChatMessages> out;
  StateLock held(state);
  const size_t n = tui_copy_chat_history(held, state, out);
  // The array has room for the whole log; entries from `n` on were not filled and are left out.
  return {out.begin(), out.begin() + n};
}

// Compares whole messages; for a message known by its beginning use threads_chat_line.
bool threads_chat_has(AppState& state, std::string_view text) {
  for (const ChatMessage& m : threads_chat(state)) {
    if (m.view() == text) return true;
  }
  return false;
}

// The newest chat message that starts with `prefix`; empty when none.
std::string threads_chat_line(AppState& state, std::string_view prefix) {
  const auto log = threads_chat(state);
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    // Returned as an owning string because `log` is a local copy and a view into it would dangle
    // after the return.
    if (it->view().starts_with(prefix)) return std::string(it->view());
  }
  return {};
}

// The agent's posts in the feed, oldest first, so `back()` is the latest one. Posts by peers and
// by the user are left out.
std::vector<FeedItem> threads_agent_posts(AppState& state) {
  std::vector<FeedItem> posts;
  StateLock held(state);
  const auto& ring = state.feed.feed;
  for (size_t k = 0; k < ring.count; ++k) {
    if (ring.oldest(k).role == kRoleAgent) posts.push_back(ring.oldest(k));
  }
  return posts;
}

// Stores `count` pools with consecutive fixture keys: first 0x40 and count 2 give the keys 0x40
// and 0x41. The ranges must not overlap keys already in the state, or the pool total would not
// grow by `count`.
void threads_add_pools(AppState& state, uint8_t first, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    PoolInfo info;
    info.address = testing::fixture_key(static_cast<uint8_t>(first + i));
    testing::tui_store_pool_info(state, info);
  }
}

// A wallet that no scan minds: two token balances beside its SOL, no pools, no farms.
std::unique_ptr<AppState> threads_quiet_state(uint64_t lamports) {
  auto state = tui_new_state(Network::Localhost);
  state->loading = false;
  state->sol_balance = lamports;
  state->token_balance_count = 2;
  state->reachable = true;
  state->last_contact = kThreadsT0;
  return state;
}

// The memory starts blank: `ws_seen` false against a live socket is a change and gets told, while
// `pool_count` 0 keeps the four pools already in the state from being announced as new.
TEST(AdvisorMonitor, FirstCycleRunsEverythingAndNoticesFollow) {
  auto state = testing::filled_tui_state();
  StateClock clock(*state, kThreadsT0);
  state->ws_live = true;
  MonitorMemory memory;
  advisor_monitor_cycle(*state, memory, kThreadsT0);

  const AdvisorWatch& watch = state->advisor_watch;
  // All five stamps move to the cycle's time, which shows that a single first cycle runs both
  // scans, the reflection, the social cycle and the post.
  EXPECT_EQ(watch.last_risk_scan, kThreadsT0);
  EXPECT_EQ(watch.last_opportunity_scan, kThreadsT0);
  EXPECT_EQ(watch.last_reflection, kThreadsT0);
  EXPECT_EQ(watch.last_social_cycle, kThreadsT0);
  EXPECT_EQ(watch.last_agent_post, kThreadsT0);
  const auto log = threads_chat(*state);
  ASSERT_FALSE(log.empty());
  // The connection notice has to come first in the log, ahead of whatever the scans and the
  // reflection write.
  EXPECT_EQ(log[0].view(), "WebSocket connected. Live updates active.");
  EXPECT_EQ(log[0].role, static_cast<uint8_t>(ChatRole::System));
  EXPECT_EQ(log[0].tag, static_cast<uint8_t>(ChatTag::SystemStatus));
  for (const ChatMessage& m : log) EXPECT_EQ(m.view().find("new pool(s)"), std::string::npos);

  // The reflection starts from a thriving wallet: 2.5 SOL is a change.
  const std::string reflect = threads_chat_line(*state, "[REFLECT]");
  EXPECT_TRUE(reflect.starts_with("[REFLECT] Wallet:COMFORTABLE | Positions:")) << reflect;
  EXPECT_NE(reflect.find(" | Data:"), std::string::npos) << reflect;
  EXPECT_NE(reflect.find(" | Tier: THRIVING -> COMFORTABLE"), std::string::npos) << reflect;
  EXPECT_EQ(state->advisor_watch.last_tier, 3);

  // The agent post reports the most confident of the scans' findings; nothing goes to the relay.
  ASSERT_GT(state->feed.findings.count, 0);
  // Worked out from the stored findings instead of written as a number, so the check holds
  // whatever the scans find in the fixture. A best confidence of 85 would demand the ending
  // "(conf: 85%)".
  uint8_t best = 0;
  for (size_t k = 0; k < state->feed.findings.count; ++k) {
    best = std::max(best, state->feed.findings.oldest(k).confidence);
  }
  const auto posts = threads_agent_posts(*state);
  ASSERT_FALSE(posts.empty());
  const std::string agent(posts.back().view());
  EXPECT_TRUE(agent.starts_with("[RISK] ") || agent.starts_with("[SCOUT] ")) << agent;
  EXPECT_TRUE(agent.ends_with("(conf: " + std::to_string(best) + "%)")) << agent;
  EXPECT_NE(agent.find(" \u2014 "), std::string::npos) << agent;
  EXPECT_EQ(posts.back().time, kThreadsT0);
  EXPECT_EQ(state->feed.outbox.count, 0);

  // Thirty seconds on: nothing is due, but a new pool and a lost connection are told.
  const size_t chat_before = threads_chat(*state).size();
  // The state held 4 pools at the first cycle, so two more must read as "2 new pool(s)" of "6
  // total".
  threads_add_pools(*state, 0x40, 2);
  state->ws_live = false;
  advisor_monitor_cycle(*state, memory, kThreadsT0 + 30);
  const auto later = threads_chat(*state);
  // Exactly two more messages: a scan or a reflection that ran too early would show up here as a
  // third.
  ASSERT_EQ(later.size(), chat_before + 2);
  EXPECT_EQ(later[chat_before].view(), "WebSocket disconnected. Falling back to HTTP polling.");
  EXPECT_EQ(later[chat_before + 1].view(),
            "2 new pool(s) detected (6 total). Use /pools to see them.");
  EXPECT_EQ(later[chat_before + 1].role, static_cast<uint8_t>(ChatRole::Assistant));
  EXPECT_EQ(later[chat_before + 1].tag, static_cast<uint8_t>(ChatTag::ListPools));
  EXPECT_EQ(state->advisor_watch.last_risk_scan, kThreadsT0);
}

// A fresh memory has `ws_seen` false, so a socket that was never up is no change, however many
// cycles pass.
TEST(AdvisorMonitor, NoConnectionMeansNoConnectionNotice) {
  auto state = threads_quiet_state(10'000'000'000);
  StateClock clock(*state, kThreadsT0);
  MonitorMemory memory;
  for (int64_t t = 0; t < 3; ++t) advisor_monitor_cycle(*state, memory, kThreadsT0 + 60 * t);
  for (const ChatMessage& m : threads_chat(*state)) {
    EXPECT_FALSE(m.view().starts_with("WebSocket")) << m.view();
  }
}

TEST(AdvisorMonitor, ReflectionsFindStagnationAndEscape) {
  auto state = threads_quiet_state(10'000'000'000);
  StateClock clock(*state, kThreadsT0);
  MonitorMemory memory;
  struct Row {
    uint64_t lamports;
    uint8_t stagnation;
    std::string_view expect;  // a piece the reflection shows
    std::string_view absent;  // one it must not show
    uint8_t budget;
  };
  // The rows run in order on one state, and the counter carries over. At 10 SOL the starting tier
  // is met again, so the first row already counts 1 and the third reports stagnation. Dropping to
  // 0.05 SOL changes the tier and resets the counter to 0. Five unchanged cycles later the escape
  // is announced and the budget becomes 10; the sixth keeps the budget but does not announce it
  // again.
  const Row rows[] = {
      // 10 SOL, no risk and no position: the same as the start.
      {10'000'000'000, 1,
       "[REFLECT] Wallet:THRIVING | Positions:0 | Risks:0 | Expiring:0 | Data:", " | Tier:", 0},
      {10'000'000'000, 2, "Wallet:THRIVING", "STAGNANT", 0},
      {10'000'000'000, 3, " | STAGNANT: No state change for 3 cycles", "ESCAPE", 0},
      {50'000'000, 0, " | Tier: THRIVING -> EMERGENCY", "STAGNANT", 0},
      {50'000'000, 1, "Wallet:EMERGENCY", "STAGNANT", 0},
      {50'000'000, 2, "Wallet:EMERGENCY", "STAGNANT", 0},
      {50'000'000, 3, " | STAGNANT: No state change for 3 cycles", "ESCAPE", 0},
      {50'000'000, 4, " | STAGNANT: No state change for 4 cycles", "ESCAPE", 0},
      {50'000'000, 5,
       " | STAGNANT: No state change for 5 cycles | ESCAPE: Lowering tax for 1 opportunity", "",
       10},
      {50'000'000, 6, " | STAGNANT: No state change for 6 cycles", "ESCAPE", 10},
  };
  int64_t now = kThreadsT0;
  for (const Row& row : rows) {
    state->sol_balance = row.lamports;
    // The state's clock moves together with the `now` argument, so code that reads either one sees
    // the same second.
    clock.set_seconds(now);
    advisor_monitor_cycle(*state, memory, now);
    // Reflections of earlier rows are still in the log, hence the search for the newest one.
    const std::string reflect = threads_chat_line(*state, "[REFLECT]");
    EXPECT_EQ(state->advisor_watch.stagnation, row.stagnation) << reflect;
    EXPECT_NE(reflect.find(row.expect), std::string::npos) << reflect;
    // An empty `absent` has to be skipped, because searching for an empty string succeeds at
    // position 0 and would fail the check.
    if (!row.absent.empty()) {
      EXPECT_EQ(reflect.find(row.absent), std::string::npos) << reflect;
    }
    EXPECT_EQ(state->escape_budget, row.budget) << reflect;
    now += 300;
  }
  // A cycle before the five minutes are up reflects nothing.
  const size_t n = threads_chat(*state).size();
  // After the loop `now` is 300 seconds past the last reflection, so this cycle comes at 299
  // seconds. The minute scans may run, but on this wallet they add nothing to the chat.
  advisor_monitor_cycle(*state, memory, now - 1);
  EXPECT_EQ(threads_chat(*state).size(), n);
}

// The three rows are a key with an idle worker, a key with a busy worker, and an idle worker
// without a key. The first is the one case that queues the question.
TEST(AdvisorMonitor, CheckQuestionOnlyWithAKeyAndWhenIdle) {
  struct Row {
    bool has_key;
    bool thinking;
    bool queued;
  };
  for (const Row row : {Row{true, false, true}, Row{true, true, false}, Row{false, false, false}}) {
    auto state = threads_quiet_state(10'000'000'000);
    StateClock clock(*state, kThreadsT0);
    // Old text with the new-input flag left clear, meaning nothing waits for an answer. It shows
    // whether the cycle wrote to the field: replaced in the first row, untouched in the others.
    state->feed.pending_input.assign("older question");
    state->advisor_watch.thinking = row.thinking;
    MonitorMemory memory{.has_key = row.has_key};
    advisor_monitor_cycle(*state, memory, kThreadsT0);
    EXPECT_EQ(state->feed.pending_input_new, row.queued);
    if (row.queued) {
      // Guards the next check: if the question were shortened to 256 bytes or less, the comparison
      // would no longer prove that it is cut.
      EXPECT_GT(kAdvisorCheckQuestion.size(), 256u);  // the model receives it cut
      EXPECT_EQ(state->feed.pending_input.view(), kAdvisorCheckQuestion.substr(0, 256));
    } else {
      EXPECT_EQ(state->feed.pending_input.view(), "older question");
    }
  }
}

TEST(AdvisorMonitor, AgentPostsKeepTheirCadence) {
  auto state = threads_quiet_state(10'000'000'000);
  StateClock clock(*state, kThreadsT0);
  // Added before the first cycle, so the market line can name 3 pools and no post is due to a
  // later change in their number.
  threads_add_pools(*state, 0x40, 3);
  MonitorMemory memory;
  const auto add_finding = [&](int64_t time, uint8_t confidence, std::string_view text) {
    StateLock held(*state);
    ScanFinding& f = state->feed.findings.claim();
    // Blanked first, so no field of a finding that used the slot before survives into the new one.
    f = ScanFinding{};
    f.time = time;
    f.kind = kFindingOpportunity;
    f.action = static_cast<uint8_t>(ScanAction::Enter);
    f.confidence = confidence;
    // The length is kept in one byte and the text gets no terminator, so a text given here must be
    // shorter than 256 bytes and fit the finding's array.
    f.text_len = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), f.text.begin());
  };
  const std::string market =
      "Market scan: 3 active pools on network. Monitoring for opportunities.";
  const std::string best = "[SCOUT] ENTER \u2014 newest (conf: 80%)";
  struct Row {
    int64_t at;             // seconds after the start
    bool findings;          // three findings come before the cycle
    bool social_due;        // the social cycle made due whatever its last run
    std::string_view post;  // the newest agent post afterwards; empty: none made this cycle
  };
  // The times lean on each other. At 300 the social cycle last ran 60 seconds ago, so the new
  // findings wait until 360. At 480 those findings are older than the post of 360. The market line
  // then needs more than 900 seconds of silence: 1260 - 360 is exactly 900 and gives nothing,
  // while 1261 gives the post.
  const Row rows[] = {
      {0, false, false, market},  // no finding, pools exist
      {120, false, false, ""},
      {240, true, false, best},   // the most confident, the newest of equals
      {300, true, false, ""},     // the social cycle is not due
      {360, false, false, best},  // the findings of 300, two minutes after the last post
      {480, false, false, ""},    // nothing newer than the last post
      {1260, false, true, ""},    // 900 s without news
      {1261, false, true, market},
  };
  size_t posts = 0;
  for (const Row& row : rows) {
    clock.set_seconds(kThreadsT0 + row.at);
    if (row.findings) {
      // All three carry the same time, so the choice rests on confidence and then on order: 80
      // beats 40, and of the two at 80 the one added last wins.
      add_finding(kThreadsT0 + row.at, 80, "older");
      add_finding(kThreadsT0 + row.at, 40, "weaker");
      add_finding(kThreadsT0 + row.at, 80, "newest");
    }
    // Needed above all for the row at 1261, which comes one second after the previous social cycle
    // and would otherwise not be due.
    if (row.social_due) state->advisor_watch.last_social_cycle = 0;
    advisor_monitor_cycle(*state, memory, kThreadsT0 + row.at);
    const auto agent = threads_agent_posts(*state);
    // For a row without a post the count must stand still; `posts` is not moved, so the next row
    // compares with the same number.
    if (row.post.empty()) {
      EXPECT_EQ(agent.size(), posts) << row.at;
      continue;
    }
    ASSERT_EQ(agent.size(), posts + 1) << row.at;
    posts = agent.size();
    EXPECT_EQ(agent.back().view(), row.post) << row.at;
    EXPECT_EQ(agent.back().time, kThreadsT0 + row.at);
    EXPECT_EQ(agent.back().board, 0);
    EXPECT_EQ(agent.back().thread, 0);
    // The source tells who speaks: the market line counts as the system's, a reported finding as
    // the scout's.
    EXPECT_EQ(agent.back().source, row.post == market ? kSourceSystem : kSourceScout);
  }
  EXPECT_EQ(state->feed.outbox.count, 0);  // the setting is off
}

// Runs the same scene with the auto-post setting off and on. Both runs must put the same posts on
// the boards; what differs is whether they also reach the relay's outbox.
TEST(AdvisorMonitor, PresenceInAnActiveThreadAndTheRelayOnlyWithTheSetting) {
  for (const bool auto_post : {false, true}) {
    auto state = threads_quiet_state(10'000'000'000);
    StateClock clock(*state, kThreadsT0);
    threads_add_pools(*state, 0x40, 2);
    state->feed.agent_auto_post = auto_post;
    {
      // The inner block ends the lock before the cycle starts, because advisor_monitor_cycle takes
      // the lock itself.
      StateLock held(*state);
      FeedState& feed = state->feed;
      const uint8_t alpha = *tui_find_board(held, feed, "/alpha/");
      ASSERT_TRUE(tui_chan_create_thread(held, feed, alpha, "calls"));
      FeedItem said;
      said.role = kRolePeer;
      said.board = alpha;
      // A peer's post ten seconds old is what makes the thread active. Its thread number stays at
      // the default 0, which is where the answer is expected.
      said.time = kThreadsT0 - 10;
      said.set_text("anyone watching?");
      tui_feed_push(held, feed, said);
    }
    MonitorMemory memory;
    advisor_monitor_cycle(*state, memory, kThreadsT0);
    auto agent = threads_agent_posts(*state);
    // Two posts from one cycle: the general market line first, then the presence post on the board
    // where the peer spoke.
    ASSERT_EQ(agent.size(), 2u);
    EXPECT_TRUE(agent[0].view().starts_with("Market scan: "));
    EXPECT_EQ(agent[1].view(),
              "Monitoring 2 pools for risk signals. Current exposure looks stable. Will alert on "
              "anomalies.");
    EXPECT_EQ(agent[1].board, 5);
    EXPECT_EQ(agent[1].thread, 0);
    EXPECT_EQ(agent[1].source, kSourceSystem);
    EXPECT_EQ(state->feed.outbox.count, auto_post ? 2 : 0);

    // Two minutes on the agent has spoken there within five minutes: no second presence post.
    clock.set_seconds(kThreadsT0 + 120);
    advisor_monitor_cycle(*state, memory, kThreadsT0 + 120);
    EXPECT_EQ(threads_agent_posts(*state).size(), 2u);
  }
}

// Answers with a model road that asks for a board post, as the model's post tool does.
void threads_model_asks_to_post(AdvisorContext& context, std::string_view) {
  // Takes the lock itself, as the real post tool does, so the chat step must call the road with
  // the lock released.
  StateLock held(context.state);
  context.state.pending_post.present = true;
  context.state.pending_post.board = 3;
  // Differs from the board's own name: the question expected later in the chat says "/meme/", not
  // "Memes".
  context.state.pending_post.board_name.assign("Memes");
  context.state.pending_post.text.assign("wagmi");
}
// Lives at namespace scope because ChatWorkerSettings keeps just a pointer to the roads.
constexpr AdvisorRoads kThreadsPostingRoads{.ask_model = threads_model_asks_to_post};

// Answers with a model road that says how many memories the context holds.
void threads_model_counts_memories(AdvisorContext& context, std::string_view) {
  // The count comes from the context the chat step prepared, so the reply shows what was loaded
  // before the model was asked.
  advisor_post_text(context, "memories: " + std::to_string(context.memory_count));
}
constexpr AdvisorRoads kThreadsCountingRoads{.ask_model = threads_model_counts_memories};

TEST(AdvisorChatWorker, GreetingLoadLineAndOneAnswer) {
  // An empty directory stands in for the user's home, so no key or saved memories of the machine
  // running the test can leak in.
  const std::string home = testing::make_temp_dir();
  ScopedEnv home_env("HOME", home);
  ScopedEnv config_env("XDG_CONFIG_HOME", home);
  {
    const ChatWorkerSettings settings = advisor_chat_settings(Settings());
    EXPECT_FALSE(settings.api_key.has_value());
    EXPECT_EQ(settings.model, "vmr-pro");
  }
  ChatWorkerSettings settings = advisor_chat_settings(
      Settings().set(Setting::ApiKey, "test-key").set(Setting::AdvisorModel, "other-model"));
  EXPECT_EQ(settings.api_key, "test-key");
  EXPECT_EQ(settings.model, "other-model");

  auto state = testing::filled_tui_state();
  advisor_chat_greet(*state, false);
  advisor_chat_greet(*state, true);
  advisor_chat_announce_load(*state);
  auto log = threads_chat(*state);
  // Two greetings, then the status line and the "Loaded" line from the one announce call.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].view(), "Welcome to Velmor. Type /help or ask me anything.");
  EXPECT_EQ(log[0].role, static_cast<uint8_t>(ChatRole::System));
  EXPECT_EQ(log[1].view(),
            "Velmor AI (LLM mode). Ask me anything about pools, farming, memecoins.");
  EXPECT_TRUE(log[2].view().starts_with("WS:")) << log[2].view();
  EXPECT_EQ(log[2].role, static_cast<uint8_t>(ChatRole::ToolResult));
  EXPECT_EQ(log[2].tag, static_cast<uint8_t>(ChatTag::SystemStatus));
  EXPECT_EQ(log[3].view(),
            "Loaded 4 pools, 2 farms, 3 virtual pools. I'll monitor for risks and opportunities.");
  EXPECT_EQ(log[3].role, static_cast<uint8_t>(ChatRole::Assistant));

  // Nothing pending: no step. A pending slash command is answered and taken.
  EXPECT_FALSE(advisor_chat_step(*state, settings));
  state->feed.pending_input.assign("/help");
  state->feed.pending_input_new = true;
  EXPECT_TRUE(advisor_chat_step(*state, settings));
  EXPECT_FALSE(state->feed.pending_input_new);
  EXPECT_TRUE(state->feed.pending_input.empty());
  EXPECT_FALSE(state->advisor_watch.thinking);
  log = threads_chat(*state);
  EXPECT_EQ(log.back().tag, static_cast<uint8_t>(ChatTag::Help));

  // A post the model asks for is put before the user once.
  settings.roads = &kThreadsPostingRoads;
  // Asks twice, so that a repeated request is covered as well as the first.
  for (int i = 0; i < 2; ++i) {
    state->feed.pending_input.assign("post something");
    state->feed.pending_input_new = true;
    EXPECT_TRUE(advisor_chat_step(*state, settings));
  }
  log = threads_chat(*state);
  EXPECT_EQ(log.back().view(), "Post to /meme/? y/n\nwagmi");
  // Two equal messages at the end would mean the same post was put before the user twice.
  EXPECT_NE(log[log.size() - 2].view(), log.back().view());

  // Each answer starts from the saved memories.
  {
    AdvisorContext saved{.state = *state};
    saved.memories[0].text_length = 4;
    std::copy_n("safe", 4, saved.memories[0].text.begin());
    saved.memories[0].kind = 1;
    saved.memory_count = 1;
    const auto path = advisor_memories_path();
    ASSERT_TRUE(path);
    // An output stream creates the file but not missing directories.
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
    const std::vector<uint8_t> bytes = advisor_encode_memories(saved);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the next chat step reads it.
    std::ofstream(*path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  settings.roads = &kThreadsCountingRoads;
  state->feed.pending_input.assign("what do you remember?");
  state->feed.pending_input_new = true;
  EXPECT_TRUE(advisor_chat_step(*state, settings));
  EXPECT_EQ(threads_chat(*state).back().view(), "memories: 1");
}

// The real threads: the greeting, an answer to "/help" typed into the AI panel, and a stop that
// each notices within its one-second slice.
TEST(AdvisorThreads, AnswerTypedHelpAndStopWithinASecond) {
  const std::string home = testing::make_temp_dir();
  ScopedEnv home_env("HOME", home);
  auto state = testing::filled_tui_state();
  // The bodies for live updates, polling and the relay are replaced by ones that return at once.
  // The advisor threads keep their real bodies, and the prepared state is not disturbed by network
  // results.
  BackgroundBodies bodies = tui_background_bodies(Settings(), state->program_id);
  bodies.live_update = [](LiveUpdateContext&) {};
  bodies.polling = [](AppState&) {};
  bodies.relay = [](RelayClientContext&) {};
  // Declared after the state, so it is destroyed first, while the state its threads use still
  // exists.
  BackgroundThreads threads;
  threads.start(*state, "ws://127.0.0.1:1/", "ws://127.0.0.1:1/", bodies);

  // Polls every 20 ms for up to 15 seconds. The condition is evaluated once more at the end, so
  // one that comes true right at the deadline still counts.
  const auto wait_for = [&](auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  };
  // The worker takes input after it has announced the load, so typing starts from there. The
  // greeting precedes that line and needs no wait of its own.
  ASSERT_TRUE(wait_for([&] { return threads_chat_line(*state, "Loaded ").size() > 0; }));
  EXPECT_TRUE(threads_chat_has(*state, "Welcome to Velmor. Type /help or ask me anything."));

  UiState ui;
  ui.app = state.get();
  // With the AI panel as the sole visible one, the keys that follow can go nowhere else.
  ui.panel_visible.fill(false);
  ui.panel_visible[static_cast<size_t>(PanelKind::AI)] = true;
  handle_key(ui, testing::tui_key_press(kKeyEnter));
  for (char c : std::string_view("/help")) handle_key(ui, testing::tui_key_press(c));
  handle_key(ui, testing::tui_key_press(kKeyEnter));
  // The typed line, then its answer (the monitor may speak in between).
  const auto answered = [&] {
    bool typed = false;
    for (const ChatMessage& m : threads_chat(*state)) {
      // A help message counts once the typed line has been seen earlier in the log, so an older
      // one could not pass for the answer.
      if (m.role == kChatRoleUser && m.view() == "/help") typed = true;
      if (typed && m.tag == static_cast<uint8_t>(ChatTag::Help)) return true;
    }
    return false;
  };
  EXPECT_TRUE(wait_for(answered));

  const auto started = std::chrono::steady_clock::now();
  threads.stop();
  // One sleep slice of a second plus half a second of slack for the scheduler.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace vmr::tui

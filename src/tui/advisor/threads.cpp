/*
 * Runs the advisor's two background loops over the shared AppState. The chat loop greets, waits
 * for the data to load, then polls for a pending input line and answers it; the monitor loop wakes
 * about once a minute to report connection changes, scan for risks and opportunities, reflect on
 * the wallet and post to the boards. They meet in the state: a reflection can leave a question in
 * the pending input, which the chat loop then picks up, and the thinking flag tells the monitor
 * when the chat is busy. Shared fields are read and written under StateLock, which is released
 * before calls that take it themselves. Both loops end once advisor_running turns false.
 */
#include "tui/advisor/threads.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "agents/agent/api_key.hpp"
#include "core/fixed_format.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/chat_input.hpp"
#include "tui/advisor/llm_chat.hpp"
#include "tui/advisor/memories.hpp"
#include "tui/advisor/scans.hpp"
#include "tui/advisor/scoring.hpp"
#include "tui/advisor/text_builder.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

constexpr int64_t kScanEvery = 60;
constexpr int64_t kReflectEvery = 300;
constexpr int64_t kSocialEvery = 120;
constexpr int64_t kAgentPostEvery = 120;
// Compared with "<", so a post without a finding comes when more than 900 seconds, a quarter of an
// hour, have passed since the last one.
constexpr int64_t kQuietPostEvery = 901;
constexpr int64_t kRecentSeconds = 300;
constexpr int64_t kExpiringWithin = 86'400;
constexpr size_t kActivityItems = 64;
constexpr size_t kPresenceItems = 20;
constexpr size_t kPresenceThreads = 8;
constexpr size_t kAgentPostFindings = 8;
constexpr uint8_t kStagnantShownFrom = 3;
constexpr uint8_t kEscapeFrom = 5;
constexpr uint8_t kEscapeBelowTier = 2;
constexpr uint8_t kEscapeGrant = 10;
constexpr size_t kReflectText = 512;
// Both limits are measured against the 512 bytes of kReflectText. Below 462 at least 51 bytes
// remain, enough for the longest stagnation note (43 bytes with a count of 255) or the escape note
// (41).
constexpr size_t kReflectDataBefore = 482;
constexpr size_t kReflectNotesBefore = 462;
constexpr uint64_t kSliceMs = 1000;
constexpr uint64_t kChatStartMs = 1000;
constexpr uint64_t kMonitorStartMs = 5000;
constexpr uint64_t kMonitorCycleMs = 60'000;
constexpr uint64_t kChatPollMs = 500;
constexpr int kLoadWaits = 30;
constexpr std::string_view kAppModel = "vmr-pro";

// For callers that already hold the state lock; the overload below takes it for a single message.
void push_chat(const StateLock& held, AppState& state, ChatRole role, ChatTag tag,
               std::string_view text) {
  tui_push_chat_message(held, state, advisor_make_chat_message(role, text, tag, 0));
}

void push_chat(AppState& state, ChatRole role, ChatTag tag, std::string_view text) {
  StateLock held(state);
  push_chat(held, state, role, tag, text);
}

// Sleeps `ms` in one-second slices; false as soon as the advisor should stop.
bool advisor_wait(const AppState& state, uint64_t ms) {
  // Waiting 2500 ms sleeps 1000, 1000 and 500, asking before each slice whether to go on, so a
  // stop is noticed after about a second at most instead of after the full wait. A wait of 0 just
  // reports whether the advisor runs.
  for (uint64_t left = ms; left > 0;) {
    if (!advisor_running(state)) return false;
    const uint64_t slice = std::min(left, kSliceMs);
    state.seams.sleep_ms(slice);
    left -= slice;
  }
  return advisor_running(state);
}

// The bounds are 0.1, 0.5, 2 and 10 SOL at 10^9 lamports each. A balance on a bound belongs to the
// higher tier: 500'000'000 gives 2, one lamport less gives 1.
uint8_t treasury_tier(uint64_t lamports) {
  if (lamports < 100'000'000) return 0;
  if (lamports < 500'000'000) return 1;
  if (lamports < 2'000'000'000) return 2;
  if (lamports < 10'000'000'000) return 3;
  return 4;
}

// Clamps instead of wrapping: 300 positions become 255, where a bare cast would give 44 and could
// look like a change or a match by chance.
uint8_t saturate_u8(size_t n) { return static_cast<uint8_t>(std::min<size_t>(n, 255)); }

void connection_notice(AppState& state, MonitorMemory& memory, bool ws, size_t pools) {
  // Only a change against the remembered value is reported, so a steady connection adds no chat
  // line each cycle.
  if (ws != memory.ws_seen) {
    memory.ws_seen = ws;
    push_chat(state, ChatRole::System, ChatTag::SystemStatus,
              ws ? "WebSocket connected. Live updates active."
                 : "WebSocket disconnected. Falling back to HTTP polling.");
  }
  // A remembered count of 0 means no pools were seen yet, so the initial load is not announced as
  // new. The count is stored even when it falls: going from 10 to 8 is silent, and a later 9
  // reports one new pool.
  if (memory.pool_count != 0 && pools > memory.pool_count) {
    std::array<char, 128> buffer;
    const auto text =
        format_fixed(buffer, "{} new pool(s) detected ({} total). Use /pools to see them.",
                     pools - memory.pool_count, pools);
    push_chat(state, ChatRole::Assistant, ChatTag::ListPools,
              text ? *text : std::string_view("New pools detected."));
  }
  memory.pool_count = pools;
}

// Runs one scan when its minute is due and hands its findings on.
void scan_when_due(AppState& state, int64_t now, bool is_scout, uint8_t& last_count) {
  std::array<ScanFinding, kScanFindingsMax> findings{};
  uint8_t found = 0;
  {
    StateLock held(state);
    // Risk and opportunity scans keep separate times, so one being due does not hold back the
    // other.
    int64_t& last =
        is_scout ? state.advisor_watch.last_opportunity_scan : state.advisor_watch.last_risk_scan;
    if (now - last < kScanEvery) return;
    // The time is taken and stored under the same lock as the scan, so a scan that finds nothing
    // also waits the full 60 seconds before the next.
    last = now;
    found = is_scout ? advisor_scan_opportunities(held, state, findings)
                     : advisor_scan_risks(held, state, findings);
  }
  // Runs after the lock's scope has ended. Only the first `found` entries were filled, and
  // last_count refers to the monitor's own memory for this kind of scan.
  advisor_post_scan_findings(state, std::span(findings).first(found), is_scout, last_count);
}

// What one reflection saw and decided.
struct Reflection {
  uint8_t tier = 0;
  uint8_t positions = 0;
  uint8_t risks = 0;
  uint32_t expiring = 0;
  DataFreshness freshness;
  // The old values are those the watch held before this reflection overwrote them; the text shows
  // a change wherever the pair differs.
  uint8_t old_tier = 0;
  uint8_t old_positions = 0;
  uint8_t old_risks = 0;
  uint8_t stagnation = 0;
  // True only in the reflection that granted the budget, not for as long as the budget lasts.
  bool escape = false;
};

Reflection reflect(AppState& state, int64_t now) {
  Reflection r;
  StateLock held(state);
  // Keeps a negative clock from letting farms with an end time of 0 or below count as expiring.
  const int64_t after = now > 0 ? now : 0;
  size_t positions = 0;
  for (const auto& entry : state.farms.used()) {
    const FarmAccount& farm = entry.account;
    if (farm.total_staked != 0) ++positions;
    // Both ends are exclusive: with now = 1'000'000, end times from 1'000'001 to 1'086'399 count.
    // Farms without stake count here too, though not as positions.
    if (farm.end_time > after && farm.end_time < now + kExpiringWithin) ++r.expiring;
  }
  r.positions = saturate_u8(positions);
  r.tier = treasury_tier(state.sol_balance);
  r.freshness = data_freshness(state.last_contact, state.reachable, now);
  std::array<ScanFinding, kScanFindingsMax> findings{};
  // Only the number of risks is used; the findings themselves are dropped, as posting them is the
  // work of scan_when_due.
  r.risks = advisor_scan_risks(held, state, findings);

  AdvisorWatch& watch = state.advisor_watch;
  // Must be read before the assignments below, or the comparison would always find nothing
  // changed.
  r.old_tier = watch.last_tier;
  r.old_positions = watch.last_position_count;
  r.old_risks = watch.last_risk_count;
  const bool unchanged =
      r.tier == r.old_tier && r.risks == r.old_risks && r.positions == r.old_positions;
  watch.last_tier = r.tier;
  watch.last_risk_count = r.risks;
  watch.last_position_count = r.positions;
  // The sum is computed as int, so it stops at 255 instead of wrapping to 0, which would look like
  // a fresh change. Any difference in tier, risks or positions restarts the count.
  watch.stagnation = unchanged ? static_cast<uint8_t>(std::min(watch.stagnation + 1, 255)) : 0;
  r.stagnation = watch.stagnation;
  // With reflections at least 300 seconds apart, five unchanged ones in a row bring stagnation to
  // 5, and a tier of 0 or 1 then gets a budget of 10. While some budget remains no more is
  // granted; once it is back at 0, a wallet still stagnant gets it again at the next reflection.
  if (r.stagnation >= kEscapeFrom && r.tier < kEscapeBelowTier && state.escape_budget == 0) {
    state.escape_budget = kEscapeGrant;
    r.escape = true;
  }
  return r;
}

// Builds the line in the caller's buffer and returns a view into it, so the buffer must outlive
// the result. The first piece is required and its failure gives an empty text; each later piece is
// dropped whole if it does not fit.
std::string_view reflection_text(const Reflection& r, std::span<char, kReflectText> buffer) {
  TextBuilder text(buffer);
  if (!text.append("[REFLECT] Wallet:{} | Positions:{} | Risks:{} | Expiring:{}",
                   treasury_tier_name(r.tier), r.positions, r.risks, r.expiring)) {
    return {};
  }
  if (text.size() < kReflectDataBefore) {
    std::array<char, kFreshnessText> fresh;
    const uint8_t n = format_freshness(r.freshness, fresh);
    // The suffix is formatted straight into the unused end of the buffer, and take then only moves
    // the length past it.
    text.take(format_data_suffix(text.rest(), std::string_view(fresh.data(), n)));
  }
  if (r.tier != r.old_tier) {
    text.append(" | Tier: {} -> {}", treasury_tier_name(r.old_tier), treasury_tier_name(r.tier));
  }
  if (r.risks != r.old_risks) text.append(" | Risks: {} -> {}", r.old_risks, r.risks);
  if (r.positions != r.old_positions) {
    text.append(" | Positions: {} -> {}", r.old_positions, r.positions);
  }
  if (r.stagnation >= kStagnantShownFrom && text.size() < kReflectNotesBefore) {
    text.append(" | STAGNANT: No state change for {} cycles", r.stagnation);
  }
  if (r.escape && text.size() < kReflectNotesBefore) {
    text.append(" | ESCAPE: Lowering tax for 1 opportunity");
  }
  return text.view();
}

void reflect_when_due(AppState& state, const MonitorMemory& memory, int64_t now) {
  {
    // The lock covers just the due check and its time stamp, because reflect and push_chat below
    // take it themselves.
    StateLock held(state);
    if (now - state.advisor_watch.last_reflection < kReflectEvery) return;
    state.advisor_watch.last_reflection = now;
  }
  const Reflection r = reflect(state, now);
  std::array<char, kReflectText> buffer;
  const std::string_view text = reflection_text(r, buffer);
  if (!text.empty()) push_chat(state, ChatRole::System, ChatTag::Reflection, text);

  if (!memory.has_key) return;
  StateLock held(state);
  // Set by advisor_chat_step while it answers. The question is then skipped, not queued, and the
  // next chance is the next reflection, after 300 seconds or more.
  if (state.advisor_watch.thinking) return;
  // This is the slot advisor_chat_step empties, so the question travels the same road as a typed
  // line.
  state.feed.pending_input.assign(kAdvisorCheckQuestion);
  state.feed.pending_input_new = true;
}

// An agent post goes into the local feed; to the relay only when the user allows the advisor to
// post on its own, since it would be published under the user's key.
void agent_post(const StateLock& held, FeedState& feed, const FeedItem& item) {
  tui_feed_push(held, feed, item);
  if (feed.agent_auto_post) tui_relay_outbox_push(held, feed, item);
}

// Threads of a board with posts in the last five minutes take the newest post's time.
void mark_thread_activity(FeedState& feed, int64_t now) {
  const auto& ring = feed.feed;
  const size_t n = std::min<size_t>(ring.count, kActivityItems);
  for (size_t k = 0; k < n; ++k) {
    const FeedItem& item = ring.oldest(ring.count - 1 - k);
    // Skips the old item rather than ending the loop, so the result does not depend on the ring
    // being in time order.
    if (now - item.time > kRecentSeconds) continue;
    for (size_t t = 0; t < feed.thread_count; ++t) {
      ChanThread& thread = feed.threads[t];
      if (thread.board == item.board && item.time > thread.last_time) {
        thread.last_time = item.time;
      }
    }
  }
}

std::string_view finding_kind_name(uint8_t kind) {
  if (kind == kFindingRisk) return "RISK";
  if (kind == kFindingOpportunity) return "SCOUT";
  return "USER";
}

// Posts the most confident of the eight newest findings made since the last agent post, or a
// general market line when there is none. The caller must hold the state lock.
void agent_post_when_due(const StateLock& held, AppState& state, int64_t now) {
  FeedState& feed = state.feed;
  AdvisorWatch& watch = state.advisor_watch;
  const ScanFinding* best = nullptr;
  const size_t n = std::min<size_t>(feed.findings.count, kAgentPostFindings);
  for (size_t k = 0; k < n; ++k) {
    const ScanFinding& f = feed.findings.oldest(feed.findings.count - 1 - k);
    if (f.time <= watch.last_agent_post) continue;
    // The walk goes from newest to oldest and replaces only on higher confidence, so between
    // equals the newer finding wins.
    if (best == nullptr || f.confidence > best->confidence) best = &f;
  }
  const int64_t since = now - watch.last_agent_post;
  const size_t pools = state.pool_map.entries.size();
  // A finding needs 120 seconds since the last post; without one it takes 901 seconds and at least
  // one known pool. After 500 seconds a finding is posted, but a quiet market is not.
  if (best != nullptr ? since < kAgentPostEvery : (since < kQuietPostEvery || pools == 0)) return;

  FeedItem item;
  item.role = kRoleAgent;
  item.thread = 0;
  item.time = now;
  std::array<char, kFeedItemText> buffer;
  if (best != nullptr) {
    item.source = best->kind <= kFindingOpportunity ? best->kind : 2;
    // Risk findings go to board 1, everything else to board 0.
    item.board = best->kind == kFindingRisk ? 1 : 0;
    const auto text =
        format_fixed(buffer, "[{}] {} \u2014 {} (conf: {}%)", finding_kind_name(best->kind),
                     action_name(*best), best->view(), best->confidence);
    item.set_text(text ? *text : std::string_view("Agent analysis available"));
  } else {
    item.source = kSourceSystem;
    item.board = 0;
    const auto text = format_fixed(
        buffer, "Market scan: {} active pools on network. Monitoring for opportunities.", pools);
    item.set_text(text ? *text : std::string_view("Agent monitoring active."));
  }
  agent_post(held, feed, item);
  // Also marks the findings as used: those with a time up to now are passed over next time,
  // including the ones that lost to the best.
  watch.last_agent_post = now;
}

// The agent's word in the first recently active thread where people talk and the agent has been
// quiet for five minutes.
void presence_post(const StateLock& held, AppState& state, int64_t now) {
  FeedState& feed = state.feed;
  const size_t slots = std::min<size_t>(feed.thread_count, kPresenceThreads);
  size_t k = 0;
  for (; k < slots; ++k) {
    const ChanThread& t = feed.threads[k];
    // The board index is checked here because it is used below to look up the board's name without
    // another test.
    if (t.board < feed.board_count && now - t.last_time < kRecentSeconds) break;
  }
  if (k == slots) return;
  const uint8_t board = feed.threads[k].board;

  bool any = false;
  bool people = false;
  const auto& ring = feed.feed;
  const size_t n = std::min<size_t>(ring.count, kPresenceItems);
  for (size_t i = 0; i < n; ++i) {
    const FeedItem& item = ring.oldest(ring.count - 1 - i);
    // An item's thread number is compared with the slot k in feed.threads, so both board and slot
    // must match.
    if (item.board != board || item.thread != k) continue;
    any = true;
    if (item.role == kRoleUser || item.role == kRolePeer) people = true;
    // Leaves altogether instead of trying the next thread. A post just made by
    // agent_post_when_due, which uses thread 0, can therefore silence this one when slot 0 was
    // chosen and the boards agree.
    if (item.role == kRoleAgent && now - item.time < kRecentSeconds) return;
  }
  if (!any || !people) return;

  const size_t pools = state.pool_map.entries.size();
  const std::string_view name = feed.boards[board].name.view();
  const auto has = [&](std::string_view word) { return name.find(word) != std::string_view::npos; };
  std::array<char, kFeedItemText> buffer;
  Result<std::string_view> text = fail(Error::NoSpaceLeft);
  std::string_view fallback;
  // The match is case-sensitive and the order matters: a name holding both "Risk" and "Trading"
  // gets the risk text.
  if (has("Risk") || has("alpha")) {
    text = format_fixed(
        buffer,
        "Monitoring {} pools for risk signals. Current exposure looks stable. Will alert "
        "on anomalies.",
        pools);
    fallback = "Risk monitoring active.";
  } else if (has("defi") || has("Trading")) {
    text =
        format_fixed(buffer,
                     "Scanning {} pools for opportunities. TVL trends and volume spikes are being "
                     "tracked.",
                     pools);
    fallback = "Scout scanning active.";
  } else {
    text = format_fixed(buffer, "Watching the boards. {} pools active on the network.", pools);
    fallback = "Agent monitoring.";
  }
  FeedItem item;
  item.role = kRoleAgent;
  item.source = kSourceSystem;
  item.board = board;
  item.thread = static_cast<uint8_t>(k);
  item.time = now;
  item.set_text(text ? *text : fallback);
  // Leaves last_agent_post alone, so a presence line neither delays the next finding nor marks
  // findings as used.
  agent_post(held, feed, item);
}

void social_when_due(AppState& state, int64_t now) {
  StateLock held(state);
  if (now - state.advisor_watch.last_social_cycle < kSocialEvery) return;
  state.advisor_watch.last_social_cycle = now;
  // Comes first because presence_post picks its thread by the times refreshed here. One lock spans
  // all three steps, so they see the same feed.
  mark_thread_activity(state.feed, now);
  agent_post_when_due(held, state, now);
  presence_post(held, state, now);
}

// Puts a post the model asked for before the user, unless it was already there before the input;
// the question counts as put from now on.
void announce_pending_post(AppState& state, const PendingPost& before) {
  StateLock held(state);
  PendingPost& post = state.pending_post;
  if (!post.present) return;
  // The same board and text as before the input means this input brought no new post, so the
  // question is not repeated after each unrelated line.
  if (before.present && before.board == post.board && before.text.view() == post.text.view()) {
    return;
  }
  post.asked = true;
  post.again_said = false;
  confirm_asked(post.ask, state.seams.steady_ms());
  // An index outside the board list falls back to the name stored with the post.
  const std::string_view board = post.board < state.feed.board_count
                                     ? state.feed.boards[post.board].name.view()
                                     : post.board_name.view();
  std::array<char, kChatText> buffer;
  const auto text = format_fixed(buffer, "Post to {}? y/n\n{}", board, post.text.view());
  // If board and text do not fit the chat buffer, only the question is shortened; the pending post
  // keeps its full text.
  push_chat(held, state, ChatRole::System, ChatTag::VmrchanPost,
            text ? *text : std::string_view("Post to the board? y/n"));
}

}  // namespace

// Reads both flags without taking the state lock, so it can be called whether or not the caller
// holds it.
bool advisor_running(const AppState& state) {
  return state.feed.agents_running.load() && !state.quit.load();
}

void advisor_monitor_cycle(AppState& state, MonitorMemory& memory, int64_t now) {
  bool ws = false;
  size_t pools = 0;
  {
    // Copies the two values and lets go of the lock, since connection_notice locks again for each
    // message it pushes.
    StateLock held(state);
    ws = state.ws_live;
    pools = state.pool_map.entries.size();
  }
  connection_notice(state, memory, ws, pools);
  scan_when_due(state, now, false, memory.risk_count);
  scan_when_due(state, now, true, memory.scout_count);
  reflect_when_due(state, memory, now);
  social_when_due(state, now);
}

// Each step's context refers to the settings and key kept in the result, so it must outlive the
// steps run with it.
ChatWorkerSettings advisor_chat_settings(const Settings& settings) {
  ChatWorkerSettings worker;
  worker.api_key = agent::load_api_key(settings);
  worker.model = advisor_model_name(settings, kAppModel);
  worker.settings = settings;
  return worker;
}

void advisor_chat_greet(AppState& state, bool has_key) {
  push_chat(state, ChatRole::System, ChatTag::None,
            has_key ? "Velmor AI (LLM mode). Ask me anything about pools, farming, memecoins."
                    : "Welcome to Velmor. Type /help or ask me anything.");
}

void advisor_chat_announce_load(AppState& state) {
  std::array<char, kAnswerText> status;
  // Held across both messages, so the status and the summary describe the same data and no other
  // locked push lands between them.
  StateLock held(state);
  const uint16_t n = describe_status(held, state, status);
  push_chat(held, state, ChatRole::ToolResult, ChatTag::SystemStatus,
            std::string_view(status.data(), n));
  std::array<char, 256> buffer;
  const auto text =
      format_fixed(buffer,
                   "Loaded {} pools, {} farms, {} virtual pools. I'll monitor for risks and "
                   "opportunities.",
                   state.pool_map.entries.size(), state.farms.count, state.vpools.slot_count);
  push_chat(held, state, ChatRole::Assistant, ChatTag::None,
            text ? *text : std::string_view("Data loaded. Monitoring active."));
}

bool advisor_chat_step(AppState& state, const ChatWorkerSettings& settings) {
  FixedText<kInputLineText> input;
  PendingPost post_before;
  {
    StateLock held(state);
    if (!state.feed.pending_input_new) return false;
    // Taking the line, clearing the slot and raising the thinking flag happen under one lock, so a
    // line is answered once and the monitor does not see the chat idle in between.
    input = state.feed.pending_input;
    state.feed.pending_input.clear();
    state.feed.pending_input_new = false;
    state.advisor_watch.thinking = true;
    // Must be copied before the input is handled; announce_pending_post compares against it to
    // tell a new post from one already waiting.
    post_before = state.pending_post;
  }
  AdvisorContext context{.state = state,
                         .model = settings.model,
                         .roads = settings.roads,
                         .settings = &settings.settings};
  if (settings.api_key) context.api_key = std::string_view(*settings.api_key);
  advisor_load_memories(context);
  // Runs without the lock, as the commands behind it take it themselves as needed.
  advisor_handle_input(context, input.view());
  announce_pending_post(state, post_before);
  StateLock held(state);
  // Lowered only after the answer and any post question are in the chat.
  state.advisor_watch.thinking = false;
  return true;
}

void advisor_chat_thread(AppState& state, const Settings& environment) {
  if (!advisor_wait(state, kChatStartMs)) return;
  const ChatWorkerSettings settings = advisor_chat_settings(environment);
  advisor_chat_greet(state, settings.api_key.has_value());
  // Waits for loading to finish, for up to 30 one-second sleeps. The sleep comes before the lock,
  // which each pass releases at its end, so the loader is not held up.
  for (int i = 0; i < kLoadWaits && advisor_running(state); ++i) {
    state.seams.sleep_ms(kSliceMs);
    StateLock held(state);
    if (!state.loading) break;
  }
  // Also reached when the waits ran out with loading unfinished; the counts announced are then
  // those present at that moment.
  if (!state.quit.load()) advisor_chat_announce_load(state);
  while (advisor_running(state)) {
    advisor_chat_step(state, settings);
    // An input line waits up to about half a second before it is picked up.
    state.seams.sleep_ms(kChatPollMs);
  }
}

void advisor_monitor_thread(AppState& state, const Settings& settings) {
  if (!advisor_wait(state, kMonitorStartMs)) return;
  // Lives as long as this thread, so the remembered connection, pool count and finding counts
  // start over if the monitor is started again. The key is looked up once here, not each cycle.
  MonitorMemory memory;
  memory.has_key = agent::load_api_key(settings).has_value();
  while (advisor_running(state)) {
    advisor_monitor_cycle(state, memory, state.seams.now_unix_seconds());
    // The result can be ignored because the loop condition asks the same question again.
    advisor_wait(state, kMonitorCycleMs);
  }
}

}  // namespace vmr::tui

/*
 * Lists the threads of one board, or of all of them, on standard error as a table or as JSON.
 * chan_list_threads runs the whole path: options become a relay request, the fetched posts are
 * folded into one entry per opening post, and the most recently active entries are shown. The
 * limit bounds the events asked for and the count only the threads shown, so the figures of a
 * thread cover just the replies that were fetched. The steps share no state and hand their results
 * on as values, and a failure ends the path, except that a relay with no data counts as success.
 */
#include "social/chan/threads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/args.hpp"
#include "core/json_util.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "social/chan/escape.hpp"

namespace vmr {
namespace {

// In bytes, after the board name has been escaped. A longer request is refused and not cut, as cut
// JSON could not be parsed.
constexpr size_t kRequestMax = 256;
constexpr size_t kTitleBytes = 30;
constexpr size_t kPreviewBytes = 40;

constexpr std::string_view kTableHeader =
    "BOARD    | DATE      | # | AUTHOR   | SUBJECT                         | USR | MSG | REP | "
    "PREVIEW\n"
    "---------+-----------+---+----------+---------------------------------+-----+-----+-----+-----"
    "-----------------------------------\n";

// Callers multiply in 64 bits and clamp afterwards, so a huge count ends at UINT32_MAX instead of
// wrapping round to a small limit.
uint32_t clamp_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// The first `n` bytes of outside text, fit for the terminal.
std::string thread_cell(std::string_view text, size_t n) {
  // The cut comes first because it counts bytes and may split a UTF-8 character; the broken end
  // then still passes through the sanitizer.
  return sanitize_outside_line(text.substr(0, n));
}

}  // namespace

Result<ThreadOptions> read_thread_options(Args args) {
  // The pubkey option is accepted here but not read below: the owner reaches chan_list_threads as
  // an argument of its own.
  static constexpr OptionSpec kOptions[] = {
      {"--count", OptionKind::StrictNumber, "-n", reads_as_number<uint32_t>},
      {"--limit", OptionKind::StrictNumber, "-l", reads_as_number<uint32_t>},
      {"--board", OptionKind::Value, "-b"},
      {"--json", OptionKind::Flag, "-j"},
      kPubkeyOption,
  };
  auto scanned = scan_options(args, 0, kOptions, PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  ThreadOptions o;
  o.json = scanned->has("--json");
  // In line order: --board raises the limit with the count given before it, and a later --count
  // or --limit still replaces what came before.
  bool board_set = false;
  for (const ScannedWord& w : scanned->in_line_order()) {
    if (w.option == "--count") {
      // Dereferenced without a check because the scan has already refused words that do not read
      // as uint32_t; the same holds for --limit.
      o.count = *parse_decimal<uint32_t>(w.word);
    } else if (w.option == "--limit") {
      o.limit = *parse_decimal<uint32_t>(w.word);
    } else if (w.option == "--board") {
      o.board = w.word;
      board_set = true;
      // With -n 50 -b /defi/ the limit becomes at least 8 * 50 = 400, as many events of a board
      // may be replies and not threads. A --limit after the board still lowers it.
      o.limit = std::max(o.limit, clamp_u32(uint64_t{8} * o.count));
    } else if (w.option.empty() && !board_set) {
      // Only the first bare word counts, and only if no --board came before it; a later --board
      // replaces it. Unlike --board, it leaves the limit alone.
      o.board = w.word;
      board_set = true;
    }
  }
  return o;
}

Result<std::string> thread_request(const ThreadOptions& o) {
  // The board goes in escaped, so that no board name can break the request's JSON.
  const std::string request =
      o.board.empty() ? fmt::format(R"(["REQ","th1",{{"kinds":[40,42],"limit":{}}}])", o.limit)
                      : fmt::format(R"(["REQ","th1",{{"kinds":[1,42],"#t":["{}"],"limit":{}}}])",
                                    escape_filter_value(o.board), o.limit);
  if (request.size() > kRequestMax) return fail(Error::FormatError);
  return request;
}

// The comparison is strict, as sorting requires: two threads with equal times count as equivalent,
// and the stable sort keeps them in the order they were collected.
bool compare_threads_by_last_activity(const ThreadEntry& a, const ThreadEntry& b) {
  return a.last_activity > b.last_activity;
}

// Takes two passes because a reply may come before its opening post in the fetched list. The owner
// filter applies to opening posts only, so replies by others still count in the owner's threads.
std::vector<ThreadEntry> collect_threads(std::span<const ChanPost> posts,
                                         std::optional<std::string_view> owner) {
  std::vector<ThreadEntry> threads;
  std::unordered_map<std::string_view, size_t> index;  // thread id -> position in `threads`
  for (const ChanPost& p : posts) {
    if (!p.reply_to.empty() || (owner && p.author != *owner)) continue;
    ThreadEntry entry{.thread_id = p.event_id,
                      .author = p.author,
                      .created_at = p.created_at,
                      .last_activity = p.created_at,
                      .board = p.board,
                      .title = p.subject.empty() ? p.body.substr(0, kTitleBytes) : p.subject,
                      .preview = p.body.substr(0, kPreviewBytes),
                      .long_body = p.body.size() >= kPreviewBytes,
                      .participants = {p.author}};
    // A repeated event id replaces the earlier entry in its place, so an event sent twice gives
    // one thread. No reply has been counted yet, so no figures are lost.
    if (auto it = index.find(p.event_id); it != index.end()) {
      threads[it->second] = std::move(entry);
    } else {
      index.emplace(p.event_id, threads.size());
      threads.push_back(std::move(entry));
    }
  }
  for (const ChanPost& p : posts) {
    if (p.reply_to.empty()) continue;
    auto it = index.find(p.reply_to);
    // The reply's opening post was not fetched or belongs to another author than the owner asked
    // for.
    if (it == index.end()) continue;
    ThreadEntry& t = threads[it->second];
    ++t.messages;
    t.last_activity = std::max(t.last_activity, p.created_at);
    // Answers by the thread's own author count as messages but not as replies: after B, B and A
    // answer A, messages has grown by 3, replies by 2, and there are 2 participants.
    if (p.author != t.author) ++t.replies;
    if (std::find(t.participants.begin(), t.participants.end(), p.author) == t.participants.end()) {
      t.participants.push_back(p.author);
    }
  }
  std::stable_sort(threads.begin(), threads.end(), compare_threads_by_last_activity);
  return threads;
}

std::string format_threads_table(std::span<const ThreadEntry> shown_threads, size_t events_fetched,
                                 bool own, int64_t now) {
  std::string out(kTableHeader);
  uint64_t total_messages = 0;
  for (size_t i = 0; i < shown_threads.size(); ++i) {
    const ThreadEntry& t = shown_threads[i];
    const std::string board = t.board.empty() ? std::string("-") : thread_cell(t.board, 8);
    out += fmt::format("{:<8} | {:<9} | {:>2} | {:<8} | {:<31} | {:>3} | {:>3} | {:>3} | {}{}\n",
                       board, format_age_ago(t.last_activity, now), i + 1, thread_cell(t.author, 8),
                       thread_cell(t.title, 31), t.participants.size(), t.messages, t.replies,
                       thread_cell(t.preview, kPreviewBytes), t.long_body ? "..." : "");
    // Sums the shown threads only, whereas the event figure in the footer covers all that was
    // fetched.
    total_messages += t.messages;
  }
  out += fmt::format("\n  Threads: {}  |  Total msgs: {}  |  Events fetched: {}",
                     shown_threads.size(), total_messages, events_fetched);
  if (own) out += "  |  (own threads)";
  out += "\n";
  return out;
}

std::string format_threads_json(std::string_view board,
                                std::span<const ThreadEntry> shown_threads) {
  std::string out = "{\"board\":\"" + json_escaped(board) + "\",\"threads\":[";
  for (size_t i = 0; i < shown_threads.size(); ++i) {
    const ThreadEntry& t = shown_threads[i];
    if (i > 0) out += ',';
    // Fields are cut before they are escaped, so no escape sequence is split. The test on messages
    // keeps reply_count from going below zero.
    out += fmt::format(
        R"({{"thread_id":"{}","op_preview":"{}","op_sender_anon_id":"{}","reply_count":{},"last_ts":{}}})",
        json_escaped(t.thread_id), json_escaped(t.preview), json_escaped(t.author.substr(0, 8)),
        t.messages > 0 ? t.messages - 1 : 0, t.last_activity);
  }
  out += "]}\n";
  // The escapes leave no byte below 0x20; what is left for the terminal is DEL, C1 controls and
  // broken UTF-8.
  return sanitize_outside_text(out);
}

CommandResult chan_list_threads(const Context& ctx, Args args,
                                std::optional<std::string_view> owner) {
  auto options = read_thread_options(args);
  if (!options) return fail(options.error());
  const ThreadOptions& o = *options;
  // The progress line would share standard error with the JSON and stand in front of it, so it is
  // left out there.
  if (!o.json) {
    stderr_write(owner ? "Fetching vmrchan own threads...\n\n" : "Fetching vmrchan threads...\n\n");
  }
  auto request = thread_request(o);
  if (!request) return fail(request.error());
  // For a limit of 400 this allows 3 * 400 + 20 = 1220 lines.
  const uint32_t line_limit = clamp_u32(uint64_t{3} * o.limit + 20);
  auto posts = chan_fetch_posts(ctx.settings(), *request, line_limit, o.board);
  if (!posts) {
    // A relay that answered with nothing is an empty board; the message is already out.
    if (posts.error() == Error::NoData) return {};
    return fail(posts.error());
  }
  std::vector<ThreadEntry> threads = collect_threads(*posts, owner);
  // The list is already sorted, so the count drops the least recently active threads, and the span
  // never reaches past the end.
  const size_t count = std::min<size_t>(o.count, threads.size());
  const std::span<const ThreadEntry> shown_threads(threads.data(), count);
  stderr_write(o.json ? format_threads_json(o.board, shown_threads)
                      : format_threads_table(shown_threads, posts->size(), owner.has_value(),
                                             ctx.now_unix_seconds()));
  return {};
}

}  // namespace vmr

/*
 * Prints the vmrchan views to standard error, working from posts that arrive either parsed as
 * ChanPost or as raw relay lines. The posts view takes the longest path: it asks the service
 * first, turns to the relay when the service fails, then for a named board asks the relay for
 * replies in passes, and ends in JSON or a thread layout. Relay lines go through
 * view_post_from_line, which checks authenticity before it builds a post, and add_posts, which
 * drops ids already held. The index and replies views each count over one chan_fetch_posts result.
 * Posts keep their raw text; it is sanitized when output is built from it.
 */
#include "social/chan/board_views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "core/args.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "social/chan/escape.hpp"
#include "social/chan/event.hpp"
#include "social/chan/reads.hpp"
#include "social/chan/relay_read.hpp"
#include "social/chan/threads.hpp"

namespace vmr {
namespace {

constexpr uint32_t kPostsViewDefaultCount = 20;
constexpr size_t kPostsRequestMax = 512;
// Each pass goes one level deeper, so replies more than five levels below the posts first fetched
// are not asked for.
constexpr size_t kReplyPasses = 5;
constexpr uint32_t kViewReadLines = 650;
constexpr size_t kIdField = 64;
constexpr size_t kBoardField = 32;
constexpr size_t kSubjectField = 64;
constexpr size_t kSourceField = 16;
constexpr size_t kPubkeyPrefix = 8;
// Bounds the replies waiting to be printed within one thread, not the number of posts the thread
// may have.
constexpr size_t kThreadStackMax = 128;
// Limits only the run of ">" in front of a reply; the depth itself keeps counting, so a reply at
// depth 40 shows 32 marks.
constexpr size_t kDepthMarksMax = 32;
constexpr size_t kReplyBodyShown = 70;

// The result owns its bytes, so a post can outlive the parsed event or the output line its text
// came from.
std::string field(std::string_view text, size_t size) {
  return std::string(utf8_prefix(text, size));
}

// Pads short keys so that the result has at least 8 bytes: "abcd" becomes "abcd" and four spaces.
// posts_json trims that padding off again, while opening_header prints it.
std::string author_prefix(std::string_view author) {
  std::string prefix = field(author, kPubkeyPrefix);
  if (prefix.size() < kPubkeyPrefix) prefix.append(kPubkeyPrefix - prefix.size(), ' ');
  return prefix;
}

// The first 16 characters of an id, as shown.
std::string short_id(std::string_view id) { return sanitize_outside_line(id.substr(0, 16)); }

// Either sign is enough: a source that starts with "agent", such as "agent:risk", or a body that
// opens with one of the marks. The marks count even when the source names something else, and they
// must match exactly at the first byte of the body.
bool is_agent_post(std::string_view source, std::string_view content) {
  if (source.starts_with("agent")) return true;
  for (std::string_view mark : {"[RISK]", "[SCOUT]", "Risk:", "Scout:", "Market scan:"}) {
    if (content.starts_with(mark)) return true;
  }
  return false;
}

// Turns one relay line into a post, or into nothing when the line is not an EVENT, lacks a needed
// string, fails the authenticity check or is filtered out. Expects the form ["EVENT",
// subscription, event], so the event is element 2 and the array needs at least three elements.
std::optional<BoardViewPost> view_post_from_line(std::string_view line, bool agents_only) {
  // Cheap prefix tests that spare notices, end markers and blank lines a JSON parse.
  if (line.size() < 10 || line.starts_with("[\"EOSE\"") || !line.starts_with("[\"EVENT\"")) {
    return std::nullopt;
  }
  auto parsed = json_parse(line);
  if (!parsed || !parsed->is_array() || parsed->size() < 3 || !(*parsed)[2].is_object()) {
    return std::nullopt;
  }
  const Json& event = (*parsed)[2];
  auto content = json_get_string(event, "content");
  auto id = json_get_string(event, "id");
  auto pubkey = json_get_string(event, "pubkey");
  if (!content || !id || !pubkey) return std::nullopt;
  // A forged author or an altered post is dropped like a malformed line.
  if (!relay_event_is_authentic(event)) return std::nullopt;

  BoardViewPost post{.content = std::string(*content),
                     .id = field(*id, kIdField),
                     .pubkey = author_prefix(*pubkey)};
  // A missing or non-integer time leaves created at 0, which sorts the post before those with
  // later times.
  auto created = event.find("created_at");
  if (created != event.end() && created->is_number_integer())
    post.created = created->get<int64_t>();
  // For "e", "t" and "subject" the first usable tag wins, and these flags hold that even if its
  // value is empty. A "source" tag has no flag, so a later one replaces an earlier one.
  bool have_e = false, have_t = false, have_subject = false;
  std::optional<std::string> source;
  for (const Json& tag : event.at("tags")) {
    // A malformed tag is skipped on its own; the rest of the event still counts.
    if (!tag.is_array() || tag.size() < 2 || !tag[0].is_string() || !tag[1].is_string()) continue;
    const auto& key = tag[0].get_ref<const std::string&>();
    const auto& value = tag[1].get_ref<const std::string&>();
    if (key == "e" && !have_e) {
      post.parent = field(value, kIdField);
      have_e = true;
    } else if (key == "t" && !have_t) {
      post.board_tag = field(value, kBoardField);
      have_t = true;
    } else if (key == "subject" && !have_subject) {
      post.subject = field(value, kSubjectField);
      have_subject = true;
    } else if (key == "source") {
      source = value;
    }
  }
  // The filter sees the whole source value, before the next line cuts it to 16 bytes for display.
  if (agents_only && !is_agent_post(source.value_or(""), post.content)) return std::nullopt;
  post.author = source ? field(*source, kSourceField) : std::string("peer");
  return post;
}

// Adds the posts of newline-separated relay output until the output ends or `room` posts were
// added. Lines that give no post and ids already held use up no room. With `as_peer` the author is
// overwritten, but only after the agents filter has judged the post by its real source.
void add_posts(std::string_view output, bool agents_only, std::vector<BoardViewPost>& posts,
               size_t room, bool as_peer) {
  // Starts from the ids already in `posts`, so a reply that comes back in a later pass is not
  // added twice. The ids are compared as cut to 64 bytes.
  std::unordered_set<std::string> held;
  for (const BoardViewPost& p : posts) held.insert(p.id);
  size_t added = 0;
  while (!output.empty() && added < room) {
    const size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    // A last line without a line feed empties the output, which ends the loop.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    auto post = view_post_from_line(line, agents_only);
    if (!post || !held.insert(post->id).second) continue;
    if (as_peer) post->author = "peer";
    posts.push_back(std::move(*post));
    ++added;
  }
}

// Whether `child` answers `parent`: its parent id and the parent's id agree over the shorter of
// the two.
bool is_reply_to(const BoardViewPost& child, const BoardViewPost& parent) {
  // An empty id would agree with everything over zero characters, so it must be refused before the
  // comparison.
  if (child.parent.empty() || parent.id.empty()) return false;
  const size_t n = std::min(child.parent.size(), parent.id.size());
  return child.parent.compare(0, n, parent.id, 0, n) == 0;
}

// Each line of `content` after `prefix` and a line feed. A body's prefix holds a space where its
// heading holds its "[", so that no line of a body begins as a heading does.
void append_lines(std::string& out, std::string_view prefix, std::string_view content) {
  // The body runs at least once, so empty content still yields one line holding just the prefix,
  // and content ending in a line feed yields such a line at its end.
  for (;;) {
    const size_t end = content.find('\n');
    out += prefix;
    out += sanitize_outside_text(content.substr(0, end));
    out += '\n';
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
}

// The key prefix stands in for context and appears only when the post has neither board nor
// subject. Otherwise the heading reads like "/defi/ > Hi", with whichever of the two is there.
std::string opening_header(const BoardViewPost& p, int64_t now) {
  std::string out = "  [" + sanitize_outside_line(p.author) + "] " + format_age_ago(p.created, now);
  if (p.board_tag.empty() && p.subject.empty()) {
    out += " (npub:" + sanitize_outside_line(p.pubkey) + "..)";
  } else {
    if (!p.board_tag.empty()) out += " " + sanitize_outside_line(p.board_tag);
    if (!p.subject.empty()) out += " > " + sanitize_outside_line(p.subject);
  }
  return out + "  #" + short_id(p.id) + "\n";
}

// The relay request of the posts view; none past 512 bytes.
std::optional<std::string> posts_request(std::string_view board, bool agents, uint32_t count) {
  std::string request;
  if (!board.empty()) {
    request = fmt::format(R"(["REQ","cli-read",{{"kinds":[40,42],"#t":["{}"],"limit":{}}}])",
                          escape_filter_value(board), count);
  } else if (agents) {
    request = fmt::format(
        R"(["REQ","cli-read",{{"kinds":[40,42],"#source":["agent","agent:risk","agent:scout",)"
        R"("agent:system"],"limit":{}}}])",
        count);
  } else {
    // Builds the quoted list "/defi/","/quant/" and so on, with a comma before each name but the
    // first.
    std::string names;
    for (const KnownBoard& b : kKnownBoards) {
      names += names.empty() ? "" : ",";
      names += "\"" + std::string(b.name) + "\"";
    }
    // Kind 42 too: the relay keeps only kinds 40 and 42.
    request =
        fmt::format(R"(["REQ","cli-read",{{"kinds":[1,42],"#t":[{}],"limit":{}}}])", names, count);
  }
  // Measured on the finished text, so characters that escaping adds to a board name count towards
  // the limit.
  if (request.size() > kPostsRequestMax) return std::nullopt;
  return request;
}

// Asks the relay for replies to the posts taken, pass after pass, each for the replies of the
// posts the previous pass added. A pass whose read fails ends them, and the view shows what the
// passes before it found; a relay that broke the protocol fails the view (RelayUnreachable, the
// reason in last_relay_error()), since what it sent may be cut anywhere.
Result<void> add_reply_passes(const Settings& settings, std::vector<BoardViewPost>& posts,
                              bool agents_only) {
  // Posts from `begin` on are those whose replies have not been asked for yet. The first pass
  // covers the whole list, later ones just what the pass before added.
  size_t begin = 0;
  for (size_t pass = 0; pass < kReplyPasses && posts.size() < kBoardViewPostsMax; ++pass) {
    std::string ids;
    for (size_t i = begin; i < posts.size(); ++i) {
      ids += ids.empty() ? "\"" : ",\"";
      ids += json_escaped(posts[i].id) + "\"";
    }
    // Full ids: a relay matches tag values exactly.
    const std::string request =
        fmt::format(R"(["REQ","r{}",{{"kinds":[1,42],"#e":[{}],"limit":200}}])", pass, ids);
    // The pass number in the subscription name gives each request its own, from r0 to r4.
    auto output = relay_read_recent(settings, request);
    if (!output) {
      if (output.error() == Error::RelayUnreachable && last_relay_error_is_breach()) {
        return fail(output.error());
      }
      return {};
    }
    const size_t before = posts.size();
    // The loop condition keeps the list below its maximum here, so the subtraction cannot wrap.
    // Replies are labelled "peer" whatever their source tag says.
    add_posts(*output, agents_only, posts, kBoardViewPostsMax - before, true);
    // Without a new post the next request would have an empty id list, so the passes end here.
    // This also stops them when the relay returns just posts already held.
    if (posts.size() == before) return {};
    begin = before;
  }
  return {};
}

// Keeps the order in which the posts were gathered: neither sorting nor threading is applied, and
// parent ids are not part of the output.
std::string posts_json(const std::vector<BoardViewPost>& posts) {
  std::string out = "[";
  for (size_t i = 0; i < posts.size(); ++i) {
    const BoardViewPost& p = posts[i];
    if (i > 0) out += ',';
    out += fmt::format(R"({{"content":"{}","pubkey":"{}","ts":{},"board":"{}"}})",
                       json_escaped(p.content), json_escaped(trim(p.pubkey, " ")), p.created,
                       json_escaped(p.board_tag));
  }
  out += "]\n";
  // The escapes leave no byte below 0x20; DEL, C1 controls and broken UTF-8 are left to replace.
  return sanitize_outside_text(out);
}

// The body line of the replies view.
std::string reply_body_line(std::string_view body) {
  std::string out = "    " + sanitize_outside_line(utf8_prefix(body, kReplyBodyShown));
  if (body.size() > kReplyBodyShown) out += "...";
  return out + "\n\n";
}

// The --pubkey value of `command`; without one, says so.
std::optional<std::string_view> required_pubkey(Args args, std::string_view command) {
  const auto key = find_pubkey_arg(args);
  if (!key) {
    eprint(
        "Error: --pubkey <hex-pubkey> required for {}\n"
        "Example: vmr chan {} --pubkey <64-hex-chars>\n",
        command, command);
  }
  return key;
}

// A failed read of the views: the relay's silence is an empty board (its message is out); any
// other failure ends the command with its error.
CommandResult view_read_failed(Error e) {
  if (e == Error::NoData) return {};
  return fail(e);
}

}  // namespace

// A key option without a value yields nothing, just like no option at all, and callers report both
// the same way.
std::optional<std::string_view> find_pubkey_arg(Args args) {
  static constexpr OptionSpec kOptions[] = {kPubkeyOption};
  // The table refuses nothing. The first key given is the one asked about.
  const ScannedOptions scanned = *scan_options(args, 0, kOptions);
  const auto keys = scanned.values(kPubkeyOption.name);
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

void print_chan_boards() {
  std::string out = "\nvmrchan boards\n\n";
  for (size_t i = 0; i < kKnownBoards.size(); ++i) {
    out += fmt::format("  {}. {}\n     {}\n\n", i + 1, kKnownBoards[i].name,
                       kKnownBoards[i].description);
  }
  // The board names in this text are fixed, so a change to kKnownBoards has to be carried over
  // here by hand.
  out +=
      "Agent boards:\n"
      "  risk-bot  -> /alpha/  (posts when risk findings exist)\n"
      "  scout-bot -> /defi/   (posts when market findings exist)\n\n"
      "Use: vmr chan read [board] [--count N] [--agents]\n"
      "     vmr chan threads                      List all discussion threads\n";
  stderr_write(out);
}

void add_view_posts_from_relay(std::string_view output, bool agents_only,
                               std::vector<BoardViewPost>& posts, size_t room) {
  add_posts(output, agents_only, posts, room, false);
}

// Prints every post exactly once, so the closing count equals the size of the list. `posts` is
// taken by value because it is sorted here, and `printed` refers to positions after that sort.
std::string format_board_threads(std::vector<BoardViewPost> posts, int64_t now) {
  // Stable, so posts created in the same second keep the order in which they were gathered.
  std::stable_sort(posts.begin(), posts.end(), [](const BoardViewPost& a, const BoardViewPost& b) {
    return a.created < b.created;
  });
  std::vector<bool> printed(posts.size(), false);
  size_t shown = 0;
  std::string out;
  struct Pending {
    size_t index;
    size_t depth;
  };
  // Pushes the replies of posts[parent] not printed yet, so that the oldest is taken first.
  auto push_replies = [&](std::vector<Pending>& stack, size_t parent, size_t depth) {
    std::vector<size_t> replies;
    for (size_t j = 0; j < posts.size(); ++j) {
      if (!printed[j] && is_reply_to(posts[j], posts[parent])) replies.push_back(j);
    }
    // Pushed newest first because the stack gives back the last one pushed: replies 3, 5 and 7 go
    // in as 7, 5, 3 and come out as 3, 5, 7. Replies that find the stack full stay unmarked and
    // can still be printed later.
    for (auto it = replies.rbegin(); it != replies.rend() && stack.size() < kThreadStackMax; ++it) {
      // Marked when pushed rather than when printed, so a post that matches two parents, or closes
      // a loop of replies, enters the stack once.
      printed[*it] = true;
      stack.push_back({*it, depth});
    }
  };
  for (size_t i = 0; i < posts.size(); ++i) {
    // Only posts without a parent open a thread; replies are reached through push_replies.
    if (!posts[i].parent.empty() || printed[i]) continue;
    printed[i] = true;
    ++shown;
    out += opening_header(posts[i], now);
    append_lines(out, "    ", posts[i].content);
    std::vector<Pending> stack;
    push_replies(stack, i, 1);
    while (!stack.empty()) {
      const Pending next = stack.back();
      stack.pop_back();
      const BoardViewPost& p = posts[next.index];
      const std::string marks(std::min(next.depth, kDepthMarksMax), '>');
      out += "\n" + marks + " [" + sanitize_outside_line(p.author) + "] " +
             format_age_ago(p.created, now) + "  #" + short_id(p.id) + "\n";
      append_lines(out, marks + "  ", p.content);
      ++shown;
      // Pushing a reply's own replies before the next sibling is popped gives the depth-first
      // order.
      push_replies(stack, next.index, next.depth + 1);
    }
  }
  // Takes whatever no thread reached: replies to posts that are not in the list, posts that answer
  // each other in a loop without an opening post, and replies that found the stack full.
  for (size_t i = 0; i < posts.size(); ++i) {
    if (printed[i]) continue;
    const BoardViewPost& p = posts[i];
    out += "\n? [" + sanitize_outside_line(p.author) + "] " + format_age_ago(p.created, now) +
           "  #" + short_id(p.id) + "  [→ #" + short_id(p.parent) + "]\n";
    append_lines(out, "?  ", p.content);
    ++shown;
  }
  out += fmt::format("-- {} message(s) --\n", shown);
  return out;
}

CommandResult chan_list_boards(const Context&, Args) {
  print_chan_boards();
  return {};
}

// Counts one batch of recent events into a table. The known boards get their rows first, in list
// order and even without posts; other boards follow in the order they are met.
CommandResult chan_board_index(const Context& ctx, Args) {
  stderr_write("Fetching board index from relay...\n\n");
  auto posts = chan_fetch_posts(ctx.settings(), R"(["REQ","idx1",{"kinds":[40,42],"limit":300}])",
                                kViewReadLines, "");
  if (!posts) return view_read_failed(posts.error());

  struct Row {
    std::string name;
    uint32_t posts = 0;
    uint32_t threads = 0;
    int64_t last = 0;
  };
  std::vector<Row> rows;
  for (const KnownBoard& b : kKnownBoards) rows.push_back({std::string(b.name)});
  for (const ChanPost& p : *posts) {
    if (p.board.empty()) continue;
    const std::string_view key = trim(p.board, "/");
    // Names are compared without their slashes, so "/defi/" and "defi" share a row, which keeps
    // the spelling it was created with.
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const Row& r) { return trim(r.name, "/") == key; });
    if (row == rows.end()) {
      // A full table turns away new boards only; posts for boards that have a row are still
      // counted. The seven known boards leave room for 13 others.
      if (rows.size() >= kBoardIndexRowsMax) continue;
      rows.push_back({p.board});
      // push_back may move the rows and invalidate `row`, so it is taken again from the end.
      row = rows.end() - 1;
    }
    ++row->posts;
    if (p.reply_to.empty()) ++row->threads;
    row->last = std::max(row->last, p.created_at);
  }

  const int64_t now = ctx.now_unix_seconds();
  std::string out =
      fmt::format("{:<12} | {:>6} | {:>7} | LAST ACTIVITY\n", "BOARD", "POSTS", "THREADS") +
      "------------+---------+---------+---------------\n";
  // Summed over the rows, so it can be lower than the number of events fetched: posts without a
  // board, or whose board found no room, are missing from it.
  uint64_t total = 0;
  for (const Row& r : rows) {
    out += fmt::format("{:<12} | {:>6} | {:>7} | {}\n",
                       sanitize_outside_line(utf8_prefix(r.name, 12)), r.posts, r.threads,
                       r.last < 1 ? std::string("no posts") : format_age_ago(r.last, now));
    total += r.posts;
  }
  out += fmt::format("\n  {} boards  |  {} total posts  |  {} events fetched\n", rows.size(), total,
                     posts->size());
  stderr_write(out);
  return {};
}

// Splits one batch of recent events by author: replies the key wrote, then replies by others to
// the key's posts. The key is compared as exact text with the full author id, so a shortened key
// matches nothing.
CommandResult chan_replies_view(const Context& ctx, Args args) {
  const auto key = required_pubkey(args, "replies");
  if (!key) return fail(Error::MissingArgument);
  stderr_write("Fetching vmrchan replies for " + sanitize_outside_text(key->substr(0, 16)) +
               "...\n\n");
  auto posts = chan_fetch_posts(ctx.settings(), R"(["REQ","rp1",{"kinds":[40,42],"limit":300}])",
                                kViewReadLines, "");
  if (!posts) return view_read_failed(posts.error());

  // The views point into the event ids of `posts`, which must stay unchanged while this set is in
  // use. It is filled in a loop of its own because a reply may come before the post it answers.
  std::unordered_set<std::string_view> mine;
  for (const ChanPost& p : *posts) {
    if (p.author == *key) mine.insert(p.event_id);
  }
  const int64_t now = ctx.now_unix_seconds();
  std::string out = "=== Your replies ===\n\n";
  size_t sent = 0;
  for (const ChanPost& p : *posts) {
    if (p.author != *key || p.reply_to.empty()) continue;
    out += "  " + format_age_ago(p.created_at, now) +
           "  -> thread:" + short_id(p.reply_to.substr(0, 8)) + "...\n" + reply_body_line(p.body);
    ++sent;
  }
  if (sent == 0) out += "  (no replies sent)\n\n";
  out += "=== Replies to your posts ===\n\n";
  size_t received = 0;
  for (const ChanPost& p : *posts) {
    // Answers to one's own posts are left out here; they were already counted as sent.
    if (p.author == *key || !mine.contains(p.reply_to)) continue;
    out += "  " + format_age_ago(p.created_at, now) + "  from:" + short_id(p.author.substr(0, 8)) +
           "  -> your-post:" + short_id(p.reply_to.substr(0, 8)) + "...\n" +
           reply_body_line(p.body);
    ++received;
  }
  if (received == 0) out += "  (no replies to your posts found)\n\n";
  out += fmt::format("-- {} replies sent | {} replies received --\n", sent, received);
  stderr_write(out);
  return {};
}

CommandResult chan_own_threads(const Context& ctx, Args args) {
  const auto key = required_pubkey(args, "own_threads");
  if (!key) return fail(Error::MissingArgument);
  return chan_list_threads(ctx, args, *key);
}

// Words are settled first, then posts are gathered from the service or the relay, then replies are
// added, and the result is printed last. An unknown board or an empty result ends in success with
// a message, or with [] under --json, so that a reader of the JSON still gets a list.
CommandResult chan_posts_view(const Context& ctx, Args args) {
  static constexpr OptionSpec kOptions[] = {
      {"--count", OptionKind::StrictNumber, "-n", reads_as_number<uint32_t>},
      {"--board", OptionKind::Value, "-b"},
      {"--json", OptionKind::Flag, "-j"},
      {"--agents", OptionKind::Flag, "-a"},
  };
  auto scanned = scan_options(args, 0, kOptions, PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const uint32_t count = scanned->number_as<uint32_t>("--count").value_or(kPostsViewDefaultCount);
  const bool json = scanned->has("--json");
  const bool agents = scanned->has("--agents");
  // The board is the last word that names one, --board's value or any other word.
  std::string_view board;
  for (const ScannedWord& w : scanned->in_line_order()) {
    // Values of other options are passed over, and a later word replaces an earlier one: "/defi/
    // /meta/" reads /meta/.
    if (w.option.empty() || w.option == "--board") board = w.word;
  }

  std::string heading = "Fetching vmrchan posts";
  if (!board.empty()) heading += " [" + shown_word(board) + "]";
  if (agents) heading += " (agents only)";
  stderr_write(heading + "...\n\n");
  // Built before the service is asked, although only the relay fallback sends it, so a request
  // over the limit ends the view before anything is fetched.
  const auto request = posts_request(board, agents, count);
  if (!request) return {};

  const std::string shown_board = shown_word(trim(board, "/"));
  std::vector<BoardViewPost> posts;
  auto fetched = chan_fetch_http(ctx.settings(), count, board);
  if (fetched) {
    for (const ChanPost& p : *fetched) {
      if (posts.size() >= kBoardViewPostsMax) break;
      // The author stays unset for these posts, so their headings show "[]".
      posts.push_back({.content = p.body,
                       .created = p.created_at,
                       .id = field(p.event_id, kIdField),
                       .parent = field(p.reply_to, kIdField),
                       .board_tag = field(p.board, kBoardField),
                       .pubkey = author_prefix(p.author)});
    }
  } else if (fetched.error() == Error::InvalidBoardName) {
    stderr_write(json ? "[]\n" : "  (" + shown_board + " is not a board name)\n\n");
    return {};
  } else if (fetched.error() == Error::BoardNotFound) {
    stderr_write(json ? "[]\n" : "  (no board named " + shown_board + ")\n\n");
    return {};
  } else {
    auto output = relay_read_recent(ctx.settings(), *request);
    if (!output) {
      switch (output.error()) {
        case Error::NoData:
          print_no_posts_found(board);
          return {};
        // Leaves the switch to return the error, unlike NoData above, which counts as an empty
        // board.
        case Error::RelayUnreachable:
          print_relay_unreachable(ctx.settings());
          break;
        default:
          stderr_write("vmrchan: connection error — try again\n");
      }
      return fail(output.error());
    }
    add_posts(*output, agents, posts, kBoardViewPostsMax, false);
  }
  // Replies often carry no board tag, so a board's own posts do not include them. Without a board,
  // or without posts to ask about, no passes are made.
  if (!board.empty() && !posts.empty()) {
    if (auto replies = add_reply_passes(ctx.settings(), posts, agents); !replies) {
      print_relay_unreachable(ctx.settings());
      return fail(replies.error());
    }
  }

  // Also reached when the relay did answer but none of its lines gave a post, for instance because
  // the agents filter dropped them.
  if (posts.empty()) {
    if (json) {
      stderr_write("[]\n");
      return {};
    }
    std::string text = "  (no posts found";
    if (!board.empty()) text += " on " + shown_word(board);
    if (agents) text += " from agents";
    stderr_write(text +
                 ")\n\nAgent posts appear when `vmr tui` is running and risk/scout findings "
                 "arise.\n");
    return {};
  }
  stderr_write(json ? posts_json(posts)
                    : format_board_threads(std::move(posts), ctx.now_unix_seconds()));
  return {};
}

}  // namespace vmr

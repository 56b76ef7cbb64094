/*
 * Fetches posts from the service's HTTP endpoint and, when that fails, from the relay, and turns
 * both kinds of answer into the same ChanPost list. The HTTP answer is one JSON object whose
 * messages are mapped member by member, with defaults for what is absent. The relay answer is text
 * with one JSON message per line, where an event counts only after its authenticity check. Entries
 * that do not fit are skipped, so one bad entry does not cost the rest. The remaining functions
 * word failures, empty results and post ages for the terminal.
 */
#include "social/chan/reads.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "social/chan/event.hpp"
#include "social/chan/relay_read.hpp"

namespace vmr {
namespace {

// A longer URL is refused before any request is made.
constexpr size_t kMessagesUrlMax = 256;
constexpr uint32_t kMessagesTimeoutMs = 20000;

// These characters can stand in a URL query as they are, which matters because the name is put
// there without escaping. An empty name passes and means no board filter.
bool is_board_name(std::string_view board) {
  for (char c : board) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The member `name` of `object` when it is a string; `fallback` otherwise.
std::string string_member(const Json& object, const char* name, std::string_view fallback = {}) {
  auto it = object.find(name);
  if (it != object.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

// Gives 0 for a member that is absent, not an integer (1.5) or above INT64_MAX, where the
// conversion would turn it negative. format_age_ago shows 0 as an unknown time.
int64_t integer_member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX) return 0;
  return it->get<int64_t>();
}

// The post of one relay line, when the line is an authentic EVENT.
std::optional<ChanPost> post_from_line(std::string_view line) {
  // A cheap look at the start of the line, so that other relay messages are dropped without being
  // parsed.
  if (line.size() < 10 || !line.starts_with("[\"EVENT\"")) return std::nullopt;
  auto parsed = json_parse(line);
  // The event is the third element, after the message type and the subscription id.
  if (!parsed || !parsed->is_array() || parsed->size() < 3 || !(*parsed)[2].is_object()) {
    return std::nullopt;
  }
  const Json& event = (*parsed)[2];
  // The types are checked here because the get calls further down throw on a member of another
  // type.
  for (const char* name : {"id", "pubkey", "content"}) {
    auto it = event.find(name);
    if (it == event.end() || !it->is_string()) return std::nullopt;
  }
  auto created = event.find("created_at");
  if (created == event.end() || !created->is_number_integer()) return std::nullopt;
  // A forged author or an altered post is dropped like a malformed line.
  if (!relay_event_is_authentic(event)) return std::nullopt;

  ChanPost post{.event_id = event.at("id").get<std::string>(),
                .author = event.at("pubkey").get<std::string>(),
                .created_at = integer_member(event, "created_at"),
                .body = event.at("content").get<std::string>()};
  for (const Json& tag : event.at("tags")) {
    if (tag.size() < 2 || !tag[0].is_string() || !tag[1].is_string()) continue;
    const auto& key = tag[0].get_ref<const std::string&>();
    const auto& value = tag[1].get_ref<const std::string&>();
    if (key == "e") {
      // The first "e" tag counts until one marked "root" replaces it. With ["e","A"] and then
      // ["e","B","","root"] the result is B; without the mark it stays A. An unmarked tag after a
      // root changes nothing.
      const bool root = tag.size() >= 4 && tag[3].is_string() && tag[3] == "root";
      if (root || post.reply_to.empty()) post.reply_to = value;
    } else if (key == "t") {
      // Unlike "e", a later "t" or "subject" tag replaces an earlier one.
      post.board = value;
    } else if (key == "subject") {
      post.subject = value;
    }
  }
  return post;
}

}  // namespace

Result<std::vector<ChanPost>> chan_fetch_http(const Settings& settings, uint32_t limit,
                                              std::string_view board) {
  // "/defi/" and "defi" ask for the same board. The slashes must go before the name check, which
  // does not allow them.
  board = trim(board, "/");
  if (!is_board_name(board)) return fail(Error::InvalidBoardName);
  const std::string base = settings.value(Setting::ServiceUrl);
  const std::string url =
      board.empty() ? fmt::format("{}/vmrchan/messages?limit={}", base, limit)
                    : fmt::format("{}/vmrchan/messages?board={}&limit={}", base, board, limit);
  if (url.size() > kMessagesUrlMax) return fail(Error::BadResponse);

  const CurlRequest request = curl_get_for(settings, url, kMessagesTimeoutMs, kMessagesReplyMax);
  auto reply = curl_request(request);
  if (!reply) return fail(Error::CurlFailed);
  const std::string& body = reply->body;
  // An error status is let through when the body names board_not_found, so that the next check can
  // report it. A 404 with "board_not_found" in quotes becomes BoardNotFound; a 500 without it
  // becomes HttpError.
  if ((reply->status < 200 || reply->status > 299) &&
      body.find("board_not_found") == std::string::npos) {
    return fail(Error::HttpError);
  }
  if (body.find("\"board_not_found\"") != std::string::npos) return fail(Error::BoardNotFound);

  auto parsed = json_parse(body);
  if (!parsed || !parsed->is_object()) return fail(Error::BadResponse);
  auto messages = parsed->find("messages");
  if (messages == parsed->end() || !messages->is_array()) return fail(Error::BadResponse);

  std::vector<ChanPost> posts;
  std::unordered_set<std::string> ids;  // a post given twice is one post
  for (const Json& m : *messages) {
    // Counts posts kept, not entries seen, so skipped entries do not use up the limit.
    if (posts.size() >= limit) break;
    if (!m.is_object()) continue;
    auto id = m.find("event_id");
    // insert() reports false for an id already in the set, which drops the repeat and keeps the
    // first copy.
    if (id == m.end() || !id->is_string() || !ids.insert(id->get<std::string>()).second) continue;
    std::string post_board = string_member(m, "board");
    // The answer is filtered again here: with a board given, a message of another board or of none
    // is left out. Slashes are ignored for the comparison, but the post keeps its board as
    // received.
    if (!board.empty() && trim(post_board, "/") != board) continue;
    posts.push_back({.event_id = id->get<std::string>(),
                     .author = string_member(m, "anon_id", "anon"),
                     .created_at = integer_member(m, "created_ts"),
                     .body = string_member(m, "body"),
                     .reply_to = string_member(m, "reply_to_event_id"),
                     .board = std::move(post_board)});
  }
  return posts;
}

std::vector<ChanPost> posts_from_relay_output(std::string_view output) {
  std::vector<ChanPost> posts;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    // Without a final newline `end` is npos: the line is then all that remains, and removing it
    // all ends the loop.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (auto post = post_from_line(line)) posts.push_back(std::move(*post));
  }
  return posts;
}

Result<std::vector<ChanPost>> chan_fetch_posts(const Settings& settings, std::string_view request,
                                               uint32_t line_limit, std::string_view board) {
  // An empty list is a success and is returned as it is. Any error, BoardNotFound and
  // InvalidBoardName included, is dropped and the relay is asked instead. `board` plays no part
  // from there on; `request` alone says what the relay is asked for.
  if (auto posts = chan_fetch_http(settings, line_limit, board)) return posts;
  auto output = relay_read(settings, request, line_limit);
  if (!output) {
    switch (output.error()) {
      case Error::NoData:
        stderr_write("No posts received (relay reachable, board empty)\n");
        break;
      case Error::RelayUnreachable:
        print_relay_unreachable(settings);
        break;
      default:
        stderr_write("Relay connection failed: " +
                     sanitize_outside_text(redact_url(settings.value(Setting::RelayUrl))) + "\n");
    }
    // The reason is already on standard error by now; the caller gets the relay's error, not the
    // one from HTTP.
    return fail(output.error());
  }
  return posts_from_relay_output(*output);
}

void print_relay_unreachable(const Settings& settings) {
  // Held until the function returns, so that the lines come out as one block.
  StderrLock lock;
  lock.write("vmrchan relay UNREACHABLE (not an empty board)\n");
  lock.write("  relay:  " + sanitize_outside_text(redact_url(settings.value(Setting::RelayUrl))) +
             "\n");
  if (const std::string status = last_relay_error(); !status.empty()) {
    lock.write("  status: " + sanitize_outside_line(status) + "\n");
  }
  lock.write("  reads and posts stay blind until the relay answers\n");
}

void print_no_posts_found(std::string_view board) {
  std::string text = "  (no posts found";
  // The name is the user's own word, so it goes through shown_word before it reaches the terminal.
  if (!board.empty()) text += " on " + shown_word(board);
  stderr_write(text + ")\n\n");
}

std::string format_age_ago(int64_t unix_seconds, int64_t now) {
  if (unix_seconds == 0) return "??:??";
  int64_t s = 0;
  // A time so far back that the difference overflows is days ago without a count.
  if (__builtin_sub_overflow(now, unix_seconds, &s)) return "?d";
  // Even one second ahead of `now` counts as the future.
  if (s < 0) return "future";
  // Units are cut, not rounded: 59 gives "59s ago", 60 "1m ago", 3599 "59m ago" and 90000 "1d
  // ago".
  if (s < 60) return fmt::format("{}s ago", s);
  if (s < 3600) return fmt::format("{}m ago", s / 60);
  if (s < 86400) return fmt::format("{}h ago", s / 3600);
  return fmt::format("{}d ago", s / 86400);
}

}  // namespace vmr

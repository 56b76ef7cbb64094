/*
 * Builds one post from standard input and the command's options, signs it as a NIP-01 event and
 * publishes it to the relay. chan_agent_post runs the steps in order: options, content, key,
 * escaping, channel, tags, signature, JSON, publishing. The channel comes from an option or from
 * board_channel, which keeps ids in a process-wide cache behind a mutex and asks the service on a
 * miss. Texts that outgrow their limits are refused, not cut. Several refusals print a message and
 * still return success, so the exit result alone does not prove that a post was accepted.
 */
#include "social/chan/agent_post.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "social/chan/escape.hpp"
#include "social/chan/event.hpp"
#include "social/chan/publish.hpp"

namespace vmr {
namespace {

constexpr std::string_view kAgentDefaultKeypair = "./.config/solana/id.json";
constexpr size_t kAgentKeypairPathMax = 512;
constexpr uint32_t kBoardsLookupTimeoutMs = 15000;
constexpr size_t kBoardsReplyMax = 1024 * 1024;
constexpr size_t kChannelBoardMax = 32;
constexpr size_t kChannelIdLength = 64;
constexpr size_t kRefusalQuoteMax = 200;

// The text fields are views and own nothing, so the command's words must outlive this struct. The
// initial values are the defaults of options that were not given.
struct AgentPostOptions {
  std::string_view board;
  uint32_t agent_id = 0;
  std::string_view persona = "unknown";
  std::string_view motive = "just_bored";
  std::string_view action = "post_new";
  std::string_view event_id;
  std::string_view reply_to;
  // Optional because being given matters, not only the text: any --channel-id keeps the board
  // lookup from running.
  std::optional<std::string_view> channel_id;
  uint16_t kind = kKindChannelMessage;
  uint32_t post_n = 0;
  // Without a value the tag is left out, whereas a given 0 is written as "0.0".
  std::optional<double> gap_pct;
  std::optional<std::string_view> keypair;
  std::optional<int64_t> ts_ms;
};

// A floating-point number written whole (no trailing bytes), finite; none otherwise.
std::optional<double> parse_gap_pct(std::string_view text) {
  double value = 0;
  // from_chars ignores the locale and stops at the first byte it cannot use, so "1.5x" is caught
  // by comparing the end. It also accepts "inf" and "nan", which is why finiteness is tested.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Serves as the check in the option table, with the same parser that later produces the value, so
// the two cannot disagree.
bool reads_as_gap_pct(std::string_view text) { return parse_gap_pct(text).has_value(); }

Result<AgentPostOptions> read_agent_options(Args args) {
  static constexpr OptionSpec kOptions[] = {
      {"--board", OptionKind::Value, "-b"},
      {"--agent-id", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
      {"--persona", OptionKind::Value},
      {"--motive", OptionKind::Value},
      {"--action", OptionKind::Value},
      {"--event-id", OptionKind::Value},
      {"--reply-to", OptionKind::Value, "-e"},
      {"--channel-id", OptionKind::Value},
      {"--kind", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
      {"--post-n", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
      {"--gap-pct", OptionKind::StrictNumber, {}, reads_as_gap_pct},
      kKeypairOption,
      {"--ts-ms", OptionKind::StrictNumber, {}, reads_as_number<int64_t>},
  };
  auto scanned = scan_options(args, 0, kOptions);
  if (!scanned) return fail(scanned.error());
  const ScannedOptions& s = *scanned;
  AgentPostOptions o;
  o.board = s.value("--board").value_or(o.board);
  o.agent_id = s.number_as<uint32_t>("--agent-id").value_or(o.agent_id);
  o.persona = s.value("--persona").value_or(o.persona);
  o.motive = s.value("--motive").value_or(o.motive);
  o.action = s.value("--action").value_or(o.action);
  o.event_id = s.value("--event-id").value_or(o.event_id);
  o.reply_to = s.value("--reply-to").value_or(o.reply_to);
  o.channel_id = s.value("--channel-id");
  o.kind = s.number_as<uint16_t>("--kind").value_or(o.kind);
  o.post_n = s.number_as<uint32_t>("--post-n").value_or(o.post_n);
  if (auto gap = s.value("--gap-pct")) o.gap_pct = parse_gap_pct(*gap);
  o.keypair = s.value(kKeypairOption.name);
  o.ts_ms = s.number_as<int64_t>("--ts-ms");
  return o;
}

// The process's channel cache: board name -> channel id.
struct ChannelCache {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> entries;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
ChannelCache& channel_cache() {
  static ChannelCache cache;
  return cache;
}

// The channel of `board` on the service's board list; none when the list cannot be read or does
// not name one.
std::optional<std::string> fetch_board_channel(const Settings& settings, std::string_view board) {
  const CurlRequest request =
      curl_get_for(settings, settings.service_address(kServiceChanBoardsPath),
                   kBoardsLookupTimeoutMs, kBoardsReplyMax);
  auto reply = curl_request(request);
  if (!reply) return std::nullopt;
  auto parsed = json_parse(reply->body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto boards = parsed->find("boards");
  if (boards == parsed->end() || !boards->is_array()) return std::nullopt;
  // Malformed entries are skipped, but the first entry with the board's name decides: if its
  // event_id is missing, not a string or empty, the answer is none and later entries are not
  // looked at.
  for (const Json& entry : *boards) {
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string() || *name != board) continue;
    auto id = entry.find("event_id");
    if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
      return std::nullopt;
    }
    return id->get<std::string>();
  }
  return std::nullopt;
}

// The lock is held for the search and again for the insertion, not during the request, so a slow
// service does not block other threads. Two threads that miss together may both add the same
// board; the search then returns the first entry.
std::optional<std::string> board_channel(const Settings& settings, std::string_view board) {
  ChannelCache& cache = channel_cache();
  {
    std::lock_guard lock(cache.mutex);
    for (const auto& [name, id] : cache.entries) {
      if (name == board) return id;
    }
  }
  auto channel = fetch_board_channel(settings, board);
  // A failed lookup is not remembered, so the next post to the board asks again.
  if (!channel) return std::nullopt;
  std::lock_guard lock(cache.mutex);
  // Nothing is evicted from a full cache; the fetched channel is still returned.
  if (cache.entries.size() >= kChannelCacheBoards) {
    eprint("vmrchan: channel cache full ({} boards) — resolving '{}' uncached every post\n",
           kChannelCacheBoards, shown_word(board));
  } else if (board.size() <= kChannelBoardMax && channel->size() == kChannelIdLength) {
    // Only an id of 64 characters, the length of a NIP-01 id in hex, is kept. With any other
    // length, or a board name over 32 bytes, the channel is returned but fetched anew each time.
    cache.entries.emplace_back(board, *channel);
  }
  return channel;
}

// The tags of step 6 into a 1,024-byte buffer; the first failed write is the error.
Result<std::string> agent_tags(const AgentPostOptions& o, std::string_view board,
                               const std::optional<std::string>& channel) {
  std::array<char, kAgentTagsMax> buffer{};
  FixedBufferWriter w(buffer);
  Result<void> status;
  // Once a write has failed, both helpers do nothing, so the first error survives to the end. Text
  // from options goes through value, which applies sanitize_line; put writes its text as it is and
  // is meant for fixed JSON pieces and formatted numbers.
  auto put = [&](std::string_view text) {
    if (status) status = w.write(text);
  };
  auto value = [&](std::string_view text) {
    if (status) status = sanitize_line(w, text);
  };
  // With board "g", the default options and no channel the result is
  // [["t","g"],["persona","unknown"],["motive","just_bored"],["action","post_new"],["agent_id","0"],["post_n","0"]].
  put(R"([["t",")");
  value(board);
  put(R"("])");
  const std::pair<std::string_view, std::string_view> named[] = {
      {"persona", o.persona}, {"motive", o.motive}, {"action", o.action}, {"reply_to", o.reply_to}};
  for (const auto& [key, text] : named) {
    // An empty option leaves its tag out, as reply_to does by default; the "t" tag above is
    // written even for an empty board.
    if (text.empty()) continue;
    put(R"(,[")");
    put(key);
    put(R"(",")");
    value(text);
    put(R"("])");
  }
  // Other kinds get no channel tag, even when --channel-id was given.
  if ((o.kind == kKindChannelMessage || o.kind == kKindDeletion) && channel) {
    put(R"(,["e",")");
    value(*channel);
    put(R"(","","root"])");
  }
  put(fmt::format(R"(,["agent_id","{}"],["post_n","{}"])", o.agent_id, o.post_n));
  if (o.gap_pct) put(fmt::format(R"(,["gap_pct","{:.1f}"])", *o.gap_pct));
  put("]");
  if (!status) return fail(status.error());
  return std::string(w.text());
}

void print_body_refused(Error e) {
  eprint("vmrchan: could not build the post body ({}) — refusing to send a truncated event\n",
         error_name(e));
}

}  // namespace

CommandResult chan_agent_post(const Context& ctx, Args args) {
  auto options = read_agent_options(args);
  if (!options) return fail(options.error());
  const AgentPostOptions& o = *options;
  // A longer content is refused below rather than cut: the post would not say what was meant.
  auto input = read_stdin_all(kAgentPostStdinMax);
  // A failed read leaves the content empty, so this flag is what keeps an overlong input from
  // going on as an empty post.
  const bool too_long = !input && input.error() == Error::StreamTooLong;
  std::string content = input ? std::move(*input) : std::string();
  // Removes one line end, as echo adds it; "hi" followed by two keeps the first.
  if (!content.empty() && content.back() == '\n') content.pop_back();

  const auto& config = ctx.config();
  // The option wins over the configuration, and the default path also serves when the
  // configuration did not load. The path is a view into config or the words, which both stay alive
  // here.
  const std::string_view path = o.keypair ? *o.keypair
                                : (config && config->keypair_path)
                                    ? std::string_view(*config->keypair_path)
                                    : kAgentDefaultKeypair;
  if (path.size() > kAgentKeypairPathMax) return {};
  auto author = load_keypair_file(path);
  if (!author) {
    eprint("vmrchan: post-swarm needs a keypair to sign ({}): {}\n", shown_word(path),
           error_name(author.error()));
    return {};
  }

  std::string escaped;
  StringWriter escaped_writer(escaped);
  (void)json_escape_full(escaped_writer, content);
  // The limit applies to the escaped text, since escaping can make it longer than what was read.
  if (too_long || escaped.size() > kAgentContentMax) {
    stderr_write(
        "vmrchan: post-swarm content too large to escape — not sending a truncated post\n");
    return {};
  }

  // The name without its slashes is used for both the tag and the lookup, so "/g/" and "g" mean
  // the same board.
  const std::string_view board = trim(o.board, "/");
  // Only a warning; the note is still signed and sent.
  if (o.kind == kKindNote) {
    stderr_write(
        "vmrchan: kind 1 is not persisted by this relay (it keeps 40/42) — this post will be "
        "dropped; pass --kind 42\n");
  }
  std::optional<std::string> channel;
  if (o.channel_id) {
    channel = std::string(*o.channel_id);
  } else if (o.kind == kKindChannelMessage && !board.empty()) {
    // A failed lookup does not stop the post; it goes out without the channel tag.
    channel = board_channel(ctx.settings(), board);
  }
  auto tags = agent_tags(o, board, channel);

  // For -1500 ms the division gives -1 with a remainder of -500, so one more is taken off and the
  // event is dated -2.
  const int64_t ts_ms = o.ts_ms ? *o.ts_ms : ctx.now_ms();
  // Whole seconds below the time, also before 1970.
  const int64_t created_at = ts_ms / 1000 - (ts_ms % 1000 < 0 ? 1 : 0);
  auto event = sign_event(*author, created_at, o.kind, tags ? *tags : std::string("[]"),
                          std::move(escaped), kAgentPreimageMax);
  // An event that outgrows the preimage limit is told apart from a signing failure: this one
  // returns success, the other CommandFailed.
  if (!event && event.error() == Error::NoSpaceLeft) {
    eprint("vmrchan: post-swarm event too large to serialize ({})\n", error_name(event.error()));
    return {};
  }
  if (!o.event_id.empty()) {
    stderr_write("vmrchan: --event-id is ignored — a NIP-01 id is derived from the event\n");
  }
  if (!event) {
    stderr_write("vmrchan: post-swarm Ed25519 signing failed\n");
    return fail(Error::CommandFailed);
  }
  std::array<char, kAgentEventMax> json_buffer{};
  FixedBufferWriter json(json_buffer);
  // A failure of the tags is reported only here. The event signed with "[]" in their place is
  // dropped before anything is sent.
  if (!tags) {
    print_body_refused(tags.error());
    return {};
  }
  if (auto r = write_event_json(json, *event); !r) {
    print_body_refused(r.error());
    return {};
  }

  // json.text() is read out of json_buffer, so the buffer has to stay in scope until this call
  // returns.
  auto outcome = publish_event(ctx.settings(), json.text());
  if (!outcome) {
    eprint("vmrchan: publish failed to run ({})\n", error_name(outcome.error()));
    return fail(Error::CommandFailed);
  }
  if (!outcome->delivered) {
    print_publish_transport_failed(outcome->transport_error);
    return {};
  }
  // The event did reach the relay, so its reply is quoted as the reason. The quote is limited to
  // 200 bytes before it is sanitized.
  if (publish_refused(outcome->reply)) {
    const std::string& reply = outcome->reply.body;
    stderr_write("vmrchan: relay rejected the post: " +
                 (reply.empty() ? std::string("(empty response)")
                                : sanitize_outside_line(utf8_prefix(reply, kRefusalQuoteMax))) +
                 "\n");
  }
  return {};
}

void clear_channel_cache_for_testing() {
  ChannelCache& cache = channel_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

}  // namespace vmr

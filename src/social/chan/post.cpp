#include "social/chan/post.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/hex.hpp"
#include "core/keypair_file.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "social/chan/escape.hpp"
#include "social/chan/event.hpp"
#include "social/chan/publish.hpp"

namespace vmr {
namespace {

// Where a post goes without --keypair or a configured keypair: relative to the working directory.
constexpr std::string_view kDefaultPostKeypair = "./.config/solana/id.json";

struct PostOptions {
  std::optional<std::string_view> board;
  std::optional<std::string_view> content;
  std::optional<std::string_view> subject;
  std::optional<std::string_view> reply_to;
  std::optional<std::string_view> keypair;
  std::optional<std::string_view> channel_id;
  uint16_t kind = kKindChannelMessage;
};

bool is_option_word(std::string_view w) { return !w.empty() && w[0] == '-'; }

// Fills the board, else the content, from a positional word; later words are ignored.
void take_positional(PostOptions& o, std::string_view word, bool content_first) {
  auto& first = content_first ? o.content : o.board;
  auto& second = content_first ? o.board : o.content;
  if (!first) {
    first = word;
  } else if (!second) {
    second = word;
  }
}

// Applies an option that takes a value; false for any other word.
bool take_option(PostOptions& o, std::string_view name, std::string_view value) {
  if (name == "--board" || name == "-b") {
    o.board = value;
  } else if (name == "--subject") {
    o.subject = value;
  } else if (name == "--reply-to" || name == "--reply" || name == "-e") {
    o.reply_to = value;
  } else if (name == "--keypair" || name == "-k") {
    o.keypair = value;
  } else if (name == "--kind") {
    auto kind = parse_decimal<uint16_t>(value);
    o.kind = kind ? *kind : kKindNote;
  } else if (name == "--channel-id") {
    o.channel_id = value;
    o.kind = kKindChannelMessage;
  } else {
    return false;
  }
  return true;
}

PostOptions read_post_options(Args args) {
  PostOptions o;
  for (size_t i = 0; i < args.size();) {
    const std::string_view w = args[i];
    if (i + 1 < args.size() && take_option(o, w, args[i + 1])) {
      i += 2;
      continue;
    }
    ++i;
    if (w.empty() || w[0] == '-') continue;
    if (w[0] != '#') {
      take_positional(o, w, false);
      continue;
    }
    // "#<id>": a reply; the words up to the next option are its content, then its board.
    o.reply_to = w.substr(1);
    for (; i < args.size() && !is_option_word(args[i]); ++i) {
      if (!args[i].empty()) take_positional(o, args[i], true);
    }
  }
  return o;
}

std::string post_tags(const PostOptions& o, std::string_view relay) {
  std::string tags = R"([["t","velmor"])";
  auto tag = [&](std::initializer_list<std::string_view> values) {
    tags += '[';
    bool first = true;
    for (std::string_view v : values) {
      if (!first) tags += ',';
      first = false;
      tags += '"';
      tags += escape_tag_value(v);
      tags += '"';
    }
    tags += ']';
  };
  auto add = [&](std::initializer_list<std::string_view> values) {
    tags += ',';
    tag(values);
  };
  if (o.board) add({"t", *o.board});
  if (o.kind == kKindChannelMessage) {
    if (o.channel_id) add({"e", *o.channel_id, relay, "root"});
    if (o.reply_to) add({"e", *o.reply_to, relay, "reply"});
  } else if (o.reply_to) {
    add({"e", *o.reply_to, "", "reply"});
  }
  if (o.subject) add({"subject", *o.subject});
  tags += ']';
  return tags;
}

// The content: the word that gave it, else one read of standard input without its final line
// breaks.
std::string post_content(const PostOptions& o) {
  if (o.content) return std::string(*o.content);
  std::string text = read_stdin_once(kPostStdinMax);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The success lines: the target, then the full id.
void print_posted(const PostOptions& o, const SignedEvent& event) {
  std::string target;
  if (o.kind == kKindChannelMessage) {
    target = "kind:42 thread msg posted to ";
    target += o.board ? *o.board : o.channel_id ? *o.channel_id : "(thread)";
  } else if (o.reply_to) {
    target = "reply posted to ";
    target += o.board ? *o.board : "(thread)";
  } else {
    target = "posted to ";
    target += o.board ? *o.board : "(no board)";
  }
  const std::string id = hex_encode(event.id);
  stderr_write(sanitize_outside_text(target) + " [#" + id.substr(0, 16) + "]\n" + id + "\n");
}

}  // namespace

CommandResult chan_post(const Context& ctx, Args args) {
  const PostOptions o = read_post_options(args);
  if (!o.board && !o.reply_to && !o.channel_id) {
    stderr_write(
        "Error: --board <name> required (e.g. --board /defi/) or use #<event-id> to reply\n");
    return fail(Error::CommandFailed);
  }

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const std::string path(o.keypair              ? *o.keypair
                         : config->keypair_path ? std::string_view(*config->keypair_path)
                                                : kDefaultPostKeypair);
  auto author = load_keypair_file(path);
  if (!author) {
    eprint("Error loading keypair from '{}': {}\n", sanitize_outside_text(path),
           error_name(author.error()));
    return fail(Error::CommandFailed);
  }

  const std::string content = post_content(o);
  if (content.empty()) {
    stderr_write(
        "Error: no content (provide inline: vmr chan post #id \"message\" or pipe via stdin)\n");
    return fail(Error::CommandFailed);
  }

  auto event = sign_event(*author, now_unix_seconds(), o.kind, post_tags(o, relay_url()),
                          escape_content(content), kPostPreimageCapacity);
  if (!event) {
    if (event.error() == Error::NoSpaceLeft) return fail(Error::FormatError);
    stderr_write("Error: Ed25519 signing failed\n");
    return fail(Error::CommandFailed);
  }
  std::array<char, kPostJsonCapacity> json_buffer{};
  FixedBufferWriter json(json_buffer);
  if (!write_event_json(json, *event)) return fail(Error::FormatError);

  auto outcome = publish_event(json.text());
  if (!outcome) {
    stderr_write("Error: publish failed to run (is curl installed?)\n");
    return fail(Error::CommandFailed);
  }
  if (!outcome->delivered) {
    print_publish_transport_failed(outcome->transport_error);
    return fail(Error::CurlFailed);
  }
  if (publish_refused(outcome->reply)) {
    const std::string& reply = outcome->reply.body;
    const std::string said =
        reply.empty() ? std::string("(empty response)")
                      : sanitize_outside_text(std::string_view(reply).substr(0, kPublishQuoteMax));
    stderr_write("vmrchan: relay REFUSED the post: " + said + "\n");
    return fail(Error::CommandFailed);
  }
  print_posted(o, *event);
  return {};
}

CommandResult chan_reply(const Context& ctx, Args args) {
  if (args.empty() || args[0].empty()) {
    stderr_write("Usage: vmr chan reply <event-id> --board <board>\n");
    return fail(Error::MissingArgument);
  }
  std::vector<std::string_view> words = {"--reply-to", args[0]};
  for (size_t i = 1; i < args.size() && i <= kReplyWordsMax; ++i) words.push_back(args[i]);
  return chan_post(ctx, words);
}

}  // namespace vmr

/*
 * Turns the words of a post command into one signed event, sends it to the publish endpoint and
 * reports the result on standard error. The words become a PostOptions, whose views point into the
 * argument list; post_tags and post_content derive the event's fields from it, and sign_event,
 * write_event_json and publish_event run on those in turn. Target, configuration and key pair are
 * checked before standard input is read, and nothing is sent until the event is signed and fits
 * its buffer. chan_reply only rewrites its words and goes through the same path.
 */
#include "social/chan/post.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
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

// The views refer to the command's words, so the options must not outlive them. An empty optional
// means the word was not given, which decides between the fallbacks below.
struct PostOptions {
  std::optional<std::string_view> board;
  std::optional<std::string_view> content;
  std::optional<std::string_view> subject;
  std::optional<std::string_view> reply_to;
  std::optional<std::string_view> keypair;
  std::optional<std::string_view> channel_id;
  uint16_t kind = kKindChannelMessage;
};

// Fills the board, else the content, from a positional word; later words are ignored.
void take_positional(PostOptions& o, std::string_view word, bool content_first) {
  // A place already filled by an option is passed over, so in "--board /x/ hi" the word goes to
  // the content. After a "#<id>" the order is reversed: "#ab hello /meta/" gives content hello and
  // board /meta/.
  auto& first = content_first ? o.content : o.board;
  auto& second = content_first ? o.board : o.content;
  if (!first) {
    first = word;
  } else if (!second) {
    second = word;
  }
}

// The check on --kind runs during the scan, so a word that is no unsigned 16-bit number fails
// there and the reading loop can take the parsed value without a test.
constexpr OptionSpec kPostOptions[] = {
    kPostBoardOption,
    {"--subject", OptionKind::Value},
    {"--reply-to", OptionKind::Value, "-e"},
    {"--reply", OptionKind::Value},
    kKeypairOrKOption,
    {"--kind", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
    {"--channel-id", OptionKind::Value},
};

// The words in line order, as each changes what an earlier one set: the last board, reply or
// kind given wins, and --channel-id makes the post a channel message again.
Result<PostOptions> read_post_options(Args args) {
  // Every word the options do not take comes back, so that a dashed one can end a reply's words.
  auto scanned = scan_options(args, 0, kPostOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  PostOptions o;
  // After "#<id>" (a reply), the words up to the next option are its content, then its board.
  bool reply_words = false;
  for (const ScannedWord& w : scanned->in_line_order()) {
    const std::string_view word = w.word;
    // Any option, with its value, ends the reply's words; a later plain word then fills the board
    // before the content again.
    if (!w.option.empty()) reply_words = false;
    if (w.option == kPostBoardOption.name) {
      o.board = word;
    } else if (w.option == "--subject") {
      o.subject = word;
    } else if (w.option == "--reply-to" || w.option == "--reply") {
      o.reply_to = word;
    } else if (w.option == kKeypairOrKOption.name) {
      o.keypair = word;
    } else if (w.option == "--kind") {
      o.kind = *parse_decimal<uint16_t>(word);
    } else if (w.option == "--channel-id") {
      o.channel_id = word;
      o.kind = kKindChannelMessage;
    } else if (word.starts_with('-')) {
      // The word itself is ignored, but it changes what follows: in "#ab -z hi" the last word
      // becomes the board, not the content.
      reply_words = false;  // a word of no option
    } else if (word.empty()) {
      continue;
    } else if (reply_words) {
      // Tested before the '#' case, so in "#ab #cd" the second word is the content of the reply,
      // not a new event to reply to.
      take_positional(o, word, true);
    } else if (word.starts_with('#')) {
      o.reply_to = word.substr(1);
      reply_words = true;
    } else {
      take_positional(o, word, false);
    }
  }
  return o;
}

// Builds the array as text, left open after its first tag so that each further one can put its
// comma in front. "--board /x/ --channel-id C" gives the fixed tag, ["t","/x/"] and
// ["e","C",<relay>,"root"], then the closing bracket. The order of the tags is part of the hashed
// text, so moving one changes the id.
std::string post_tags(const PostOptions& o, std::string_view relay) {
  std::string tags = R"([["t","velmor"])";
  auto tag = [&](std::initializer_list<std::string_view> values) {
    tags += '[';
    bool first = true;
    for (std::string_view v : values) {
      if (!first) tags += ',';
      first = false;
      tags += '"';
      // Each value, the relay's address included, is escaped and cut on its own, so a long one is
      // shortened inside its quotes and the array stays whole.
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
  // A channel message names the relay and can carry both a root and a reply. Other kinds leave the
  // channel id out and keep an empty relay field, so that "reply" stays the fourth string.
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
    // The first target that was given is named: board, then channel, then the thread of the reply.
    target += o.board ? *o.board : o.channel_id ? *o.channel_id : "(thread)";
  } else if (o.reply_to) {
    target = "reply posted to ";
    target += o.board ? *o.board : "(thread)";
  } else {
    target = "posted to ";
    // Reached without a board when --kind follows --channel-id, as in "--channel-id C --kind 7"
    // with piped content: the channel satisfied the check for a target, but this kind does not use
    // it.
    target += o.board ? *o.board : "(no board)";
  }
  const std::string id = hex_encode(event.id);
  // The board and channel come straight from the command line, so they are cleaned for display;
  // the event carries its own escaped form. The short form is 16 of the id's 64 digits.
  stderr_write(sanitize_outside_text(target) + " [#" + id.substr(0, 16) + "]\n" + id + "\n");
}

}  // namespace

CommandResult chan_post(const Context& ctx, Args args) {
  auto options = read_post_options(args);
  if (!options) return fail(options.error());
  const PostOptions& o = *options;
  if (!o.board && !o.reply_to && !o.channel_id) {
    stderr_write(
        "Error: --board <name> required (e.g. --board /defi/) or use #<event-id> to reply\n");
    return fail(Error::CommandFailed);
  }

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  // The option comes before the configured path, and the configured path before the default. The
  // string_view conversion gives all arms of the conditional one type.
  const std::string path(o.keypair              ? *o.keypair
                         : config->keypair_path ? std::string_view(*config->keypair_path)
                                                : kDefaultPostKeypair);
  auto author = load_keypair_file(path);
  if (!author) {
    eprint("Error loading keypair from '{}': {}\n", shown_word(path), error_name(author.error()));
    return fail(Error::CommandFailed);
  }

  // Read only after the key pair has loaded, so a wrong path fails at once instead of waiting for
  // input.
  const std::string content = post_content(o);
  if (content.empty()) {
    stderr_write(
        "Error: no content (provide inline: vmr chan post #id \"message\" or pipe via stdin)\n");
    return fail(Error::CommandFailed);
  }

  auto event = sign_event(*author, ctx.now_unix_seconds(), o.kind,
                          post_tags(o, ctx.settings().value(Setting::RelayUrl)),
                          escape_content(content), kPostPreimageCapacity);
  if (!event) {
    // An event too large for its preimage gets the same error as one too large for the JSON
    // buffer; the other failures are reported as signing failures.
    if (event.error() == Error::NoSpaceLeft) return fail(Error::FormatError);
    stderr_write("Error: Ed25519 signing failed\n");
    return fail(Error::CommandFailed);
  }
  // json.text() is a view into this array, so the array has to live until publish_event returns.
  std::array<char, kPostJsonCapacity> json_buffer{};
  FixedBufferWriter json(json_buffer);
  if (!write_event_json(json, *event)) return fail(Error::FormatError);

  // Three failures are kept apart, in this order: the request could not be run, it ran but did not
  // get through, and it got through but the reply counts as a refusal. The reply is meaningful
  // only after the first two are ruled out.
  auto outcome = publish_event(ctx.settings(), json.text());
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
    // The reply is cut to its limit before it is cleaned, and its control bytes must not reach the
    // terminal.
    const std::string said =
        reply.empty() ? std::string("(empty response)")
                      : sanitize_outside_line(std::string_view(reply).substr(0, kPublishQuoteMax));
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
  // Passing the id as an option, not as "#<id>", keeps the usual order of plain words: "reply e1
  // /b/ hi" has the board first, while "post #e1 hi /b/" has the content first.
  std::vector<std::string_view> words = {"--reply-to", args[0]};
  // Index 0 is the id, so indexes 1 to 29 are passed on and the rest is dropped without an error,
  // even if that parts an option from its value.
  for (size_t i = 1; i < args.size() && i <= kReplyWordsMax; ++i) words.push_back(args[i]);
  return chan_post(ctx, words);
}

}  // namespace vmr

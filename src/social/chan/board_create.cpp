/*
 * Turns the words of `board create` into a signed channel-creation event, publishes it to the
 * relay and reports the outcome on stderr. The work runs one way: check the words, load the key
 * pair, build tags and content, sign, serialize, frame, publish, then read the answer. A step that
 * fails returns at once, so nothing reaches the relay until the event is complete and fits its
 * buffers. The tags carry the name used for filtering; the content is a sentence for people.
 */
#include "social/chan/board_create.hpp"

#include <array>
#include <string>

#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/hex.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "social/chan/escape.hpp"
#include "social/chan/event.hpp"
#include "social/chan/reads.hpp"
#include "social/chan/relay_read.hpp"

namespace vmr {
namespace {

// Where a board's key pair is read without --keypair or a configured one: relative to the
// working directory.
constexpr std::string_view kBoardDefaultKeypair = "./.config/solana/id.json";
constexpr size_t kBoardKeypairPathMax = 512;
constexpr std::string_view kBoardUsage = "Usage: vmr chan board create <name> [description]\n";

// The fixed words take 19 bytes, the dash being three in UTF-8, so a name and description of more
// than 237 bytes together give the short text, not an error. Both still stand in full in the tags.
std::string board_content(std::string_view name, std::string_view description) {
  std::string content = "Board " + std::string(name) + " created — " + std::string(description);
  return content.size() > kBoardContentMax ? std::string("Board created.") : content;
}

}  // namespace

CommandResult create_board(const Context& ctx, Args args) {
  if (args.empty() || args[0] != "create") {
    stderr_write(std::string(kBoardUsage) +
                 "  name: tag string used for filtering, e.g. /meta/ /games/ /memes/\n");
    return fail(Error::InvalidArgument);
  }
  if (args.size() < 2) {
    stderr_write(std::string(kBoardUsage) + "  name: tag string, e.g. /meta/ /games/ /memes/\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view name = args[1];
  const std::string_view description = args.size() > 2 ? args[2] : "New vmrchan board";
  // A warning, not a refusal: "meta" goes on and is tagged just so. The length test catches "/"
  // and "//", which pass both slash tests.
  if (name.size() < 3 || !name.starts_with('/') || !name.ends_with('/')) {
    stderr_write("Warning: board name should be /name/ format (e.g. /meta/)\n");
  }
  const std::string content = board_content(name, description);

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const std::string_view path =
      config->keypair_path ? std::string_view(*config->keypair_path) : kBoardDefaultKeypair;
  if (path.size() > kBoardKeypairPathMax) return fail(Error::FormatError);
  auto author = load_keypair_file(path);
  if (!author) {
    eprint("Error loading keypair: {}\n", error_name(author.error()));
    return fail(Error::CommandFailed);
  }

  // The JSON is put together by hand, so both values are escaped first; a bare quote would end its
  // string early. The size limit below therefore counts escaped bytes.
  const std::string tags = R"([["t",")" + escape_tag_value(name) +
                           R"("],["subject","Board created"],["description",")" +
                           escape_tag_value(description) + R"("]])";
  if (tags.size() > kBoardTagsMax) return fail(Error::FormatError);
  auto event = sign_event(*author, ctx.now_unix_seconds(), kKindChannelCreate, tags,
                          escape_content(content), kBoardEventMax);
  // An event too large for its buffer ends as FormatError, like the other overflows here; the
  // remaining causes count as a failed signature.
  if (!event) {
    if (event.error() == Error::NoSpaceLeft) return fail(Error::FormatError);
    stderr_write("Error: signing failed\n");
    return fail(Error::CommandFailed);
  }
  std::array<char, kBoardEventMax> json_buffer{};
  FixedBufferWriter json(json_buffer);
  if (!write_event_json(json, *event)) return fail(Error::FormatError);
  std::array<char, kEventFrameCapacity> frame_buffer{};
  auto frame = format_event_frame(frame_buffer, json.text());
  if (!frame) return fail(Error::FormatError);

  // The id lets the exchange tell the answer to this event from answers to others.
  const std::string id = hex_encode(event->id);
  auto answer = relay_publish(ctx.settings(), *frame, id, kBoardCreateWaitMs);
  if (!answer) {
    switch (answer.error()) {
      case Error::RelayUnreachable:
        print_relay_unreachable(ctx.settings());
        break;
      case Error::Timeout:
        // Notices are the relay speaking: only a silent relay did not answer.
        if (const std::string status = last_relay_error(); !status.empty()) {
          stderr_write("Error: " + sanitize_outside_line(status) + "\n");
        } else {
          stderr_write("Error: the relay did not answer within 10 s\n");
        }
        break;
      default:
        stderr_write("Relay connection failed: " +
                     sanitize_outside_text(redact_url(ctx.settings().value(Setting::RelayUrl))) +
                     "\n");
    }
    return fail(answer.error());
  }
  // A refusal takes two forms: closed with a reason, or an answer that does not accept, quoted
  // whole below. Both end as CommandFailed, while a failed exchange above keeps its own error.
  if (answer->closed) {
    stderr_write("Error: the relay refused the event: " + sanitize_outside_line(answer->reason) +
                 "\n");
    return fail(Error::CommandFailed);
  }
  if (!answer->accepted) {
    stderr_write("Error: relay rejected: " + sanitize_outside_line(trim(answer->line, " \r\n")) +
                 "\n");
    return fail(Error::CommandFailed);
  }
  // Cleaned for display; the tag was built from the name as given.
  const std::string shown_name = sanitize_outside_text(name);
  stderr_write("Board created: " + shown_name + "\n" + "  Description: " +
               sanitize_outside_text(description) + "\n" + "  Event ID:    " + id.substr(0, 16) +
               "...\n" + "  Post to it:  echo 'content' | vmr chan post --board " + shown_name +
               "\n" + "  Read it:     vmr chan read " + shown_name + "\n");
  return {};
}

}  // namespace vmr

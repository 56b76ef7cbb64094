/*
 * Creates posting key files and signs standard input into a finished event. Both commands handle
 * the secret seed in the same way: its text form sits in a plain buffer that is wiped before the
 * outcome is examined, and the raw bytes stay in a SecretBytes. Signing first settles the
 * arguments, then reads the key, then the content, so a wrong command line fails before standard
 * input is touched. Tags and content are turned into JSON text before the event is signed, and the
 * finished event is printed as one line.
 */
#include "social/chan/posting_keys.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/atomic_file.hpp"
#include "core/console.hpp"
#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "social/chan/escape.hpp"
#include "social/chan/event.hpp"

namespace vmr {
namespace {

constexpr uint32_t kPostingKeyMode = 0600;

// Serves two checks: the blanks cut off around a key's digits, and the test for content that holds
// nothing else.
constexpr std::string_view kKeyBlanks = " \t\r\n";

// The seed of a posting key file.
Result<SecretBytes<32>> read_posting_key(std::string_view path) {
  // This buffer holds the secret as text, so failures are collected in `decoded` instead of
  // returned at once; every path then passes the wipe below.
  std::array<char, kPostingKeyReadMax> file{};
  auto read = read_key_file(path, file);
  SecretBytes<32> seed;
  Result<void> decoded;
  if (!read) {
    decoded = fail(read.error().error);
  } else {
    const std::string_view hex = trim(std::string_view(file.data(), *read), kKeyBlanks);
    // The length is tested first, so the decoder only sees 64 digits for the 32 bytes. `hex`
    // points into `file`, which is why the wipe has to come after this line.
    if (hex.size() != 64 || !hex_decode_exact(hex, seed.span())) decoded = fail(Error::BadKeyFile);
  }
  secure_wipe(file.data(), file.size());
  if (!decoded) return fail(decoded.error());
  return seed;
}

struct SignOptions {
  // A view, not a copy: the command-line words must outlive the options. When the option is
  // repeated, the last one wins.
  std::optional<std::string_view> seed_file;
  // In command-line order; `--reply-to ab --tag x y` gives [["e","ab"],["x","y"]].
  std::vector<std::vector<std::string>> tags;
};

Result<SignOptions> read_sign_options(Args args) {
  static constexpr OptionSpec kOptions[] = {
      {"--seed-file", OptionKind::Value},
      {"--reply-to", OptionKind::Value},
      {"--tag", OptionKind::ValuePair},
  };
  // Every word the options leave is positional, and so refused below.
  auto scanned = scan_options(args, 0, kOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  SignOptions o;
  const auto& words = scanned->in_line_order();
  for (size_t i = 0; i < words.size(); ++i) {
    const ScannedWord& w = words[i];
    if (w.option == "--seed-file") {
      o.seed_file = w.word;
    } else if (w.option == "--reply-to") {
      o.tags.push_back({"e", std::string(w.word)});
    } else if (w.option == "--tag") {  // its two words stand next to each other
      // Moves the index on to the second word of the pair, so that the loop does not take it for
      // an argument of its own.
      o.tags.push_back({std::string(w.word), std::string(words[++i].word)});
    } else {
      eprint("sign: unknown or incomplete argument '{}'\n", shown_word(w.word));
      return fail(Error::InvalidArgument);
    }
  }
  return o;
}

}  // namespace

CommandResult chan_keygen(const Context& ctx, Args args) {
  static constexpr OptionSpec kOptions[] = {{"--out", OptionKind::Value}};
  // The table refuses nothing.
  const std::optional<std::string_view> out = scan_options(args, 0, kOptions)->value("--out");
  if (!out) {
    stderr_write("Usage: vmr chan keygen --out <path>\n");
    return fail(Error::MissingArgument);
  }
  SecretBytes<32> seed;
  if (auto r = ctx.random_bytes(seed.span()); !r) return fail(r.error());
  std::string text = hex_encode(seed.span()) + "\n";
  // The file is made before the public key is printed, so a printed key has its seed on disk. A
  // failure further down leaves the file in place, and another run with the same path is then
  // refused.
  auto created = create_file_exclusively(std::string(*out), text, kPostingKeyMode);
  secure_wipe(text.data(), text.size());
  if (!created) {
    eprint("keygen: cannot create {}: {} (an existing key is never overwritten)\n",
           sanitize_outside_text(*out), error_name(created.error()));
    return fail(created.error());
  }
  auto keypair = keypair_from_seed(seed.span());
  if (!keypair) return fail(keypair.error());
  if (!stdout_write(hex_encode(keypair->public_key.bytes) + "\n")) return fail(Error::BrokenPipe);
  return {};
}

CommandResult chan_sign(const Context& ctx, Args args) {
  auto options = read_sign_options(args);
  if (!options) return fail(options.error());
  if (!options->seed_file) {
    stderr_write(
        "Usage: vmr chan sign --seed-file <path> [--reply-to <id>] [--tag <k> <v>]... < content\n");
    return fail(Error::MissingArgument);
  }
  if (options->tags.empty()) {
    stderr_write(
        "sign: give --reply-to <thread id> or --tag t <topic>; the board refuses an untagged "
        "post\n");
    return fail(Error::MissingArgument);
  }
  auto seed = read_posting_key(*options->seed_file);
  if (!seed) return fail(seed.error());

  auto input = read_stdin_all(kSignContentMax);
  if (!input) return fail(input.error());
  std::string content = std::move(*input);
  while (!content.empty() && content.back() == '\n') content.pop_back();
  // Only the test trims: leading blanks and a final CR stay in the signed content. "hello\n\n" is
  // signed as "hello", "b\r\n" as "b\r", and "  \n \n\n" is refused.
  if (trim(content, kKeyBlanks).empty()) {
    stderr_write("sign: empty content on stdin\n");
    return fail(Error::MissingArgument);
  }

  auto author = keypair_from_seed(seed->span());
  if (!author) return fail(author.error());
  std::string tags;
  StringWriter tags_writer(tags);
  std::string escaped;
  StringWriter content_writer(escaped);
  // Both texts are escaped here, because sign_event is handed JSON text for tags and content, not
  // the raw words.
  if (auto r = write_tags(tags_writer, options->tags); !r) return fail(r.error());
  if (auto r = json_escape_full(content_writer, content); !r) return fail(r.error());
  auto event = sign_event(*author, ctx.now_unix_seconds(), kKindChannelMessage, std::move(tags),
                          std::move(escaped), SIZE_MAX);
  if (!event) return fail(event.error());
  std::string json;
  StringWriter json_writer(json);
  if (auto r = write_event_json(json_writer, *event); !r) return fail(r.error());
  if (!stdout_write(json + "\n")) return fail(Error::BrokenPipe);
  return {};
}

}  // namespace vmr

/*
 * Routes the words after `vmr chan` to board handlers, which need no login here, or to the
 * chat-room path, which logs in first. One table of rows drives lookup, usage text and typo
 * suggestions, and a row's handler pointer also decides which of the two paths it belongs to.
 * run_chan_command scans the line for the word and the dispatcher's own options, picks a path and
 * passes the arguments on whole. The board path strips the subcommand word before calling a row's
 * handler, while the room path scans the line again, logs in and obtains the room secret before
 * running the command.
 */
#include "social/chan/subcommands.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/output.hpp"
#include "core/secret_input.hpp"
#include "core/settings.hpp"
#include "core/suggest.hpp"
#include "social/chan/agent_post.hpp"
#include "social/chan/board_create.hpp"
#include "social/chan/board_views.hpp"
#include "social/chan/coin_chat.hpp"
#include "social/chan/post.hpp"
#include "social/chan/posting_keys.hpp"
#include "social/chan/threads.hpp"
#include "social/chat/login.hpp"
#include "social/social.hpp"

namespace vmr {
namespace {

// Adapts chan_list_threads, which takes a third argument, to the two-argument handler a row needs.
// The read and threads rows share it, so both list threads with that argument unset.
CommandResult chan_threads(const Context& ctx, Args args) {
  return chan_list_threads(ctx, args, std::nullopt);
}

// Usage entries: four spaces, the syntax padded to 29 columns (or followed by two spaces when
// longer), the description; the lines under an entry are indented eight spaces.
// clang-format off
constexpr std::array<Subcommand, 22> kChanRows = {{
    {.words = {"list"},
     .handler = chan_list_boards,
     .section = "BROWSING (no wallet needed):\n",
     .usage = R"(    list                         The boards
)"},
    {.words = {"index", "boards"},
     .handler = chan_board_index,
     .usage = R"(    index                        Posts, threads and last activity of every board
)"},
    {.words = {"read", "browse"},
     .handler = chan_threads,
     .usage = R"(    read [board] [-n N]          Threads of a board, or of every board (default: 20)
    read --agents                Posts of the risk and scout agents
    /defi/                       A board's posts with their replies
    /alpha/ -n 50
)"},
    {.words = {"threads", "thread"},
     .handler = chan_threads,
     .usage = R"(    threads [-n N]               List all discussion threads
        --board, -b <board>      Only this board's threads
        --limit, -l <N>          Events to read (default: 200)
        --json, -j               One JSON document instead of the table
)"},
    {.words = {"own_threads", "own-threads"},
     .handler = chan_own_threads,
     .usage = R"(    own_threads --pubkey X       Threads opened by one author
)"},
    {.words = {"replies"},
     .handler = chan_replies_view,
     .usage = R"(    replies --pubkey X           Replies sent by one author, and to that author's posts

)"},
    {.words = {"post", "pub", "publish"},
     .handler = chan_post,
     .section = "POSTING TO NOSTR BOARDS (keypair required):\n",
     .usage = R"(    echo 'gm' | vmr chan post --board /defi/
    echo 'gm' | vmr chan post --board /alpha/
    echo 'gm' | vmr chan post --board /scam/
        --subject <text>         Subject of a new thread
        --keypair <path>         Keypair file (default: the VELMOR_KEYPAIR variable)
)"},
    {.words = {"reply", "rep"},
     .handler = chan_reply,
     .usage = R"(    reply <event-id> [message] --board <board>  Reply to a post
)"},
    {.words = {"board"},
     .handler = create_board,
     .usage = R"(    board create <name> [description]  A new board, announced to the relay

)"},
    {.words = {"keygen"},
     .handler = chan_keygen,
     .section = "SIGNING LOCALLY (for a board that relays only a signed event; the key never leaves\n"
                "this machine):\n",
     .usage = R"(    keygen --out <path>          New Ed25519 posting key (file mode 0600); prints the public key
)"},
    {.words = {"sign"},
     .handler = chan_sign,
     .usage = R"(    sign --seed-file <path> --reply-to <id> < content
        --tag <k> <v>            Another tag (repeatable); prints the signed event

)"},
    {.words = {"chat"},
     .handler = chan_chat,
     .section = "PAD COIN CHAT (kept by rpc, not a board):\n",
     .usage = R"(    chat <chainId> <coinId>      The newest messages, with their ids
)"},
    {.words = {"chat-hide"},
     .handler = chan_chat_hide,
     .usage = R"(    chat-hide <chainId> <coinId> <id>  Hide a message (needs $TGBOT_INTERNAL_SECRET)

)"},
    {.words = {"post-swarm", "swarm-post"},
     .handler = chan_agent_post},
    {.words = {"auth"},
     .handler = chan_room_command,
     .section = "POSTING TO VMRCHAT ROOMS (wallet required):\n",
     .usage = R"(    auth                         Log in (cached 23h)
)"},
    {.words = {"rooms"},
     .handler = chan_room_command,
     .usage = R"(    rooms                        List the rooms as JSON (--mine: the rooms joined)
    echo 'gm' | vmr chan post --room <id>

)"},
    {.words = {"create"},
     .handler = chan_room_command,
     .section = "PRIVATE ROOMS (for coordinating agents):\n",
     .usage = R"(    create <name> [topic] --private
)"},
    {.words = {"invite"},
     .handler = chan_room_command,
     .usage = R"(    invite --room <id> <wallet>
)"},
    {.words = {"join"},
     .handler = chan_room_command,
     .usage = R"(    join --room <id>
    Each agent logs in as its own wallet; a wallet that was not invited gets M_FORBIDDEN on join
    and on read.

)"},
    {.words = {"send"},
     .handler = chan_room_command},
    {.words = {"history"},
     .handler = chan_room_command},
    {.words = {"key"},
     .handler = chan_room_command},
}};
// clang-format on

constexpr std::string_view kChanUsageHead =
    R"(vmrchan — the imageboard: boards and threads of signed relay events, and chat rooms

USAGE:
    vmr chan <subcommand> [options]

)";

// Written by hand, not built from kChanRows or kChanOptions: a new alias or a changed option has
// to be edited here as well.
constexpr std::string_view kChanUsageTail = R"(WHAT --key DOES NOT PROTECT AGAINST, TODAY:
    --key derives one static key per room: no forward secrecy, no revocation. The server gives
    every new member the room's full history, so every invited member can decrypt everything ever
    said there, also after leaving. Rotate the room (new room, new key) to cut someone off.

ALIASES:
    pub, publish, send = post    browse = read    own-threads = own_threads    thread = threads
    rep = reply    post-swarm, swarm-post = agent post through the publish API (standard input)
    help

WALLET SELECTION:
    vmr wallets                      List ("*" marks the wallet selected for chan)
    vmr wallets select <label|#>

OPTIONS:
    --room, -r <id>              Chat room
    --key, -k <secret>           The room's shared secret; "-" or no word: read from the
                                 first line of standard input (not shown on a terminal), so
                                 that no other user sees it in the process list
    --wallet, -w <label|#>       Wallet to log in with
    --count, -n <N>              Posts or threads shown
    --agents, -a                 Only agents' posts
    --pubkey <hex>               64-character public key

EXAMPLES:
    vmr chan list
    vmr chan read /defi/ -n 30
    vmr chan threads
    echo 'gm' | vmr --keypair ~/.config/solana/id.json chan post --room '!abc:velmor.example'
)";

// A `post` line for the boards: it names a board with --board or replies with "#<id>".
bool names_board(Args args) {
  // A lone "#" does not count, since a reply needs an id after it: "#ab12" names a board post, "#"
  // does not.
  return std::ranges::any_of(args, [](std::string_view a) {
    return spells_option(a, kPostBoardOption) || (a.size() > 1 && a[0] == '#');
  });
}

// "send" is left out on purpose of routing: it stays a room command even when the line also holds
// --board.
bool is_post_word(std::string_view w) { return w == "post" || w == "pub" || w == "publish"; }

// A row that runs on the boards (not a chat-room row).
bool is_board_row(const Subcommand& row) { return row.handler != chan_room_command; }

// Declared ahead of its body because the two depend on each other: kKeyOption holds a pointer to
// this function, and the function walks kChanOptions, which contains kKeyOption.
bool is_not_chan_option(std::string_view word);

// The dispatcher's own options. --key takes the next word only when it is none of them.
constexpr OptionSpec kRoomOption{"--room", OptionKind::Value, "-r"};
// The value is optional, so a bare --key is legal and means that the secret comes from standard
// input. The last field is the test a following word must pass to be taken as the secret.
constexpr OptionSpec kKeyOption{"--key", OptionKind::OptionalValue, "-k", is_not_chan_option};
constexpr OptionSpec kWalletOption{"--wallet", OptionKind::Value, "-w"};
constexpr OptionSpec kMineOption{"--mine", OptionKind::Flag};
// A help request anywhere; the words after it are still read.
constexpr OptionSpec kChanHelpOption{"--help", OptionKind::Flag, "-h"};
// Used twice: as the table for scan_options and as the list of words --key must not swallow. An
// option added here therefore also stops being accepted as a secret after --key.
constexpr OptionSpec kChanOptions[] = {kRoomOption, kKeyOption, kWalletOption, kMineOption,
                                       kChanHelpOption};

// True for a word that spells none of the dispatcher's options. In `--key --room X` the word
// "--room" fails this test, so it opens its own option instead of becoming the secret; in `--key
// abc` the word "abc" passes and is taken.
bool is_not_chan_option(std::string_view word) {
  return std::ranges::none_of(kChanOptions,
                              [word](const OptionSpec& o) { return spells_option(word, o); });
}

}  // namespace

const SubcommandTable& chan_subcommands() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to a row found in it.
  static const SubcommandTable table{"chan", kChanRows, kChanUsageHead, kChanUsageTail};
  return table;
}

std::string chan_usage_text() { return subcommand_usage_text(chan_subcommands()); }

// Reads the dispatcher's options and the subcommand word without acting on them. Absent options
// leave empty values, and an empty word is how run_chan_command recognises a line with no
// subcommand.
ChanCommandLine scan_chan_command_line(Args args) {
  // The table refuses nothing.
  const ScannedOptions scanned = *scan_options(args, 0, kChanOptions, PositionalWords::NoDash);
  ChanCommandLine line;
  line.room.room = scanned.value(kRoomOption.name).value_or("");
  line.wallet = scanned.value(kWalletOption.name).value_or("");
  line.room.mine = scanned.has(kMineOption.name);
  line.help = scanned.has(kChanHelpOption.name);
  if (!scanned.positional().empty()) line.word = scanned.positional().front();
  // "-" or no word after it (the option then holds its own word): the secret comes from
  // standard input.
  if (auto key = scanned.value(kKeyOption.name)) {
    // `--key -` and `--key --mine` both set this: the first by the dash, the second because the
    // option then holds its own spelling. `--key abc` leaves it false.
    line.key_from_stdin = *key == "-" || spells_option(*key, kKeyOption);
    // The key stays empty when the secret is still to be read, so chan_room_command has to fill it
    // in before it runs the command.
    if (!line.key_from_stdin) line.room.key = *key;
  }
  return line;
}

// Looks for the subcommand in the first argument only. A row's handler gets the arguments after
// its word; a board path such as `/defi/ -n 50` matches no row, so chan_posts_view gets the whole
// line, path included.
CommandResult chan_board_command(const Context& ctx, Args args) {
  if (!args.empty()) {
    const Subcommand* row = find_subcommand(chan_subcommands(), args[0]);
    // Room rows are skipped because their handler finds its word by scanning the arguments, and
    // the word would already be cut off by subspan.
    if (row && is_board_row(*row)) return row->handler(ctx, args.subspan(1));
  }
  return chan_posts_view(ctx, args);
}

// Runs a room command in a fixed order: check the word, load the configuration, log in, obtain the
// secret, run. Each failure returns before the next step, so a failed login leaves the secret's
// line unread by this function. Unknown words also end up here from run_chan_command and are
// reported here.
CommandResult chan_room_command(const Context& ctx, Args args) {
  const ChanCommandLine line = scan_chan_command_line(args);
  // The word is known before the login, which may create a wallet store and signs a challenge:
  // a typo creates and sends nothing.
  if (!is_room_command_word(line.word)) {
    eprint("Unknown chan subcommand: {}\n", shown_word(line.word));
    stderr_write(chan_usage_text());
    print_subcommand_suggestion("chan", line.word, chan_subcommands().rows);
    return fail(Error::InvalidArgument);
  }
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  // Stays unset when the configuration names no keypair; otherwise it is a view into the
  // configuration's string, not a copy.
  std::optional<std::string_view> keypair;
  if (config->keypair_path) keypair = *config->keypair_path;
  auto login = chat_login(ctx.settings(), line.wallet, keypair);
  if (!login) return fail(login.error());
  if (!line.key_from_stdin) {
    // A secret given as a word only draws a warning and the command still runs with it. With no
    // --key at all the key is empty and nothing is said.
    if (!line.room.key.empty()) {
      warn_secret_on_command_line("a room secret",
                                  "pass --key - and type or pipe it on the first line instead.");
    }
    return run_room_command(ctx, line.word, args, line.room, *login);
  }
  // A message to post follows the secret's line on standard input.
  std::string secret = read_secret_line("Room secret (not shown): ");
  // An empty first line counts as no secret: the command stops here instead of running with an
  // empty key.
  if (secret.empty()) {
    stderr_write("Error: no room secret on standard input\n");
    return fail(Error::MissingArgument);
  }
  // The scanned line is const, so the secret goes into a copy of its room options.
  ChatRoomOptions room = line.room;
  room.key = secret;
  // The result is held in a local so that the secret's buffer can be wiped after the command has
  // finished with it and before returning.
  const CommandResult result = run_room_command(ctx, line.word, args, room, *login);
  secure_wipe(secret.data(), secret.size());
  return result;
}

// The order of the tests matters, since the first match wins. Help comes first, so `post --help`
// prints the usage and succeeds without posting or asking for a room.
CommandResult run_chan_command(const Context& ctx, Args args) {
  const ChanCommandLine line = scan_chan_command_line(args);
  if (line.help || line.word.empty() || line.word == "help") {
    stderr_write(chan_usage_text());
    return {};
  }
  const std::string_view word = line.word;
  if (word.starts_with('/')) return chan_board_command(ctx, args);
  // Has to precede the --room check below: `post --board /defi/` names no room and would otherwise
  // be refused with MissingRoom.
  if (is_post_word(word) && names_board(args)) return chan_board_command(ctx, args);
  if ((word == "post" || word == "send") && line.room.room.empty()) {
    stderr_write("Error: --room <room_id> is required for post\n");
    eprint("Example: echo 'gm' | vmr chan post --room '!abc:{}'\n",
           ctx.settings().service_host_name());
    stderr_write("       or: echo 'gm' | vmr chan post --board /defi/\n");
    return fail(Error::MissingRoom);
  }
  const Subcommand* row = find_subcommand(chan_subcommands(), word);
  // Post words have a board row too, but a line that named a board has already left above, so
  // `post --room X` must go on to the room path. "threads" goes to the boards, "rooms" does not
  // because of its handler, and a misspelt word finds no row and gets its error from
  // chan_room_command.
  if (row && is_board_row(*row) && !is_post_word(word)) return chan_board_command(ctx, args);
  return chan_room_command(ctx, args);
}

}  // namespace vmr

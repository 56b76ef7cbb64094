#include "social/chan/subcommands.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "social/chan/post.hpp"
#include "social/chan/threads.hpp"
#include "social/social.hpp"

namespace vmr {
namespace {

CommandResult chan_threads(const Context&, Args args) {
  return chan_list_threads(args, std::nullopt);
}

// Usage entries: four spaces, the syntax padded to 29 columns (or followed by two spaces when
// longer), the description; the lines under an entry are indented eight spaces.
// clang-format off
constexpr std::array<Subcommand, 4> kRows = {{
    {.words = {"read", "browse"},
     .handler = chan_threads,
     .section = "BROWSING (no wallet needed):\n",
     .usage = R"(    read [board] [-n N]          Threads of a board, or of every board
)"},
    {.words = {"threads", "thread"},
     .handler = chan_threads,
     .usage = R"(    threads [-n N]               List all discussion threads
        --board, -b <board>      Only this board's threads
        --limit, -l <N>          Events to read (default: 200)
        --json, -j               One JSON document instead of the table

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
}};
// clang-format on

constexpr std::string_view kUsageHead =
    R"(vmrchan — the imageboard: boards and threads of signed relay events

USAGE:
    vmr chan <subcommand> [options]

)";

constexpr std::string_view kUsageTail = R"(ALIASES:
    pub, publish = post    browse = read    thread = threads    rep = reply    help

OPTIONS:
    --count, -n <N>              Threads shown (default: 50)

EXAMPLES:
    vmr chan read /defi/ -n 30
    vmr chan threads
    echo 'gm' | vmr --keypair ~/.config/solana/id.json chan post --board /defi/
)";

}  // namespace

const SubcommandTable& chan_subcommands() {
  static const SubcommandTable table{"chan", kRows, kUsageHead, kUsageTail};
  return table;
}

std::string chan_usage_text() { return subcommand_usage_text(chan_subcommands()); }

CommandResult run_chan_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, chan_subcommands());
}

}  // namespace vmr

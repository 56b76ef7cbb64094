/*
 * Drives both dispatch and help from one table, so a subcommand's words, handler and usage text
 * stay together. `run_flybrain_command` looks the first word up there, and the usage text is built
 * from the same rows on first use. The last row has no words and no handler, and serves just to
 * place a second usage entry for `decide` after `train`.
 */
#include <array>
#include <string>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/suggest.hpp"
#include "trading/flybrain/commands.hpp"
#include "trading/flybrain/model.hpp"
#include "trading/trading.hpp"

namespace vmr {
namespace {

// The table names this handler, and the handler prints text made from the table. The loop is
// harmless because the text is built when first asked for, not while the rows are being
// initialised.
CommandResult flybrain_help(const Context&, Args) {
  stderr_write(flybrain_usage_text());
  return {};
}

// clang-format off
constexpr std::array<Subcommand, 6> kFlybrainRows = {{
    {.words = {"help", "--help", "-h"},
     .handler = flybrain_help,
     .usage = "  help                     This text\n"},
    {.words = {"demo"},
     .handler = flybrain_demo,
     .usage = R"(  demo                     Offline proof: sparsity, LSH overlap, and a
                           reward-learning episode (no network).
)"},
    {.words = {"selftest"},
     .handler = flybrain_selftest,
     .usage = "  selftest                 Assert every circuit property; nonzero exit on failure.\n"},
    {.words = {"decide"},
     .handler = flybrain_decide_command,
     .usage = R"(  decide --pool <addr>     Read a live pool, smell its features, print the
                           mushroom-body action (hold/buy/sell) + confidence.
)"},
    {.words = {"train"},
     .handler = flybrain_train_command,
     .usage = R"(  train --coin BTC [--interval 1h] [--epochs 30] [--horizon 4] [--split 0.7]
                           Pull REAL Hyperliquid candles, reinforce the MBONs
                           on forward returns, save weights. Reports
                           out-of-sample accuracy on the held-out tail.
)"},
    // decide's second form, listed after train.
    {.words = {},
     .handler = nullptr,
     .usage = R"(  decide --coin BTC [--interval 1h] [--weights <path>]
                           Trained live signal from real HL candles.
                           Signal only — never signs a tx.
)"},
}};
// clang-format on

constexpr std::string_view kFlybrainUsageHead =
    "vmr flybrain — fruit-fly mushroom-body trading brain (FlyHash + MBON valence)\n\n";

}  // namespace

const SubcommandTable& flybrain_subcommands() {
  // Static like the table that receives it, so a view of this text would stay valid for as long as
  // the table does. It must be declared first, and its figures come from the model constants, so
  // the help follows a change to the circuit.
  static const std::string tail = fmt::format(
      "\nCircuit: {} PN features -> {} Kenyon cells (sparse random expansion)\n"
      "         -> top-{} winner-take-all tag -> {} MBON action readouts.\n"
      "Feed the signal to `vmr strategy run` (dry-run by default) to act on it.\n",
      kFlyInputs, kFlyCells, kFlyActiveCells, kFlyOutputs);
  static const SubcommandTable table{"flybrain", kFlybrainRows, kFlybrainUsageHead, tail};
  return table;
}

// Builds the text once; later calls return a reference to the same string.
const std::string& flybrain_usage_text() {
  static const std::string text = subcommand_usage_text(flybrain_subcommands());
  return text;
}

// Unknown words are handled here before the shared dispatcher runs. The empty test must come
// first, since `args[0]` is read right after it; a call with no words goes on to `run_subcommand`.
CommandResult run_flybrain_command(const Context& ctx, Args args) {
  // An unknown word is set off from the usage text by an empty line.
  if (!args.empty() && find_subcommand(flybrain_subcommands(), args[0]) == nullptr) {
    eprint("Unknown flybrain subcommand: {}\n\n", shown_word(args[0]));
    stderr_write(flybrain_usage_text());
    print_subcommand_suggestion("flybrain", args[0], flybrain_subcommands().rows);
    return fail(Error::InvalidArgument);
  }
  return run_subcommand(ctx, args, flybrain_subcommands());
}

}  // namespace vmr

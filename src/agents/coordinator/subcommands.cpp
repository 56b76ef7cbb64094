// The `coordinator` (`coord`), `memory` and `marketplace` families: their subcommand tables and
// usage texts.
#include <array>
#include <string_view>

#include "agents/agents.hpp"
#include "agents/coordinator/commands.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/suggest.hpp"

namespace vmr {
namespace {

// These families answer an unknown word with one line of their own and UnknownCommand, without the
// usage text; the rest is run_subcommand's (no word or "help": the usage text).
CommandResult run_family(const Context& ctx, Args args, const SubcommandTable& table) {
  // Emptiness is tested first because args[0] must not be read when there are no words. The two
  // help spellings have no row and are let through by name. For example, `marketplace stats`
  // appears in the usage text but has no row, so it is refused here.
  if (!args.empty() && find_subcommand(table, args[0]) == nullptr && args[0] != "help" &&
      args[0] != "--help") {
    // Written before the suggestion, so the refusal's own line comes first on standard error.
    eprint("Unknown {} command: {}\n", table.family, shown_word(args[0]));
    // A suggestion need not follow: `memory sell` is expected to print the line above and nothing
    // else.
    print_subcommand_suggestion(table.family, args[0], table.rows);
    // At the process level this result becomes exit status 1 and the closing line "error:
    // UnknownCommand".
    return fail(Error::UnknownCommand);
  }
  // What gets this far is an empty list, a help word or a word that has a row.
  return run_subcommand(ctx, args, table);
}

// clang-format off
constexpr std::array<Subcommand, 4> kCoordinatorRows = {{
    {.words = {"init"},
     .handler = coordinator_init,
     .usage = "  vmr coordinator init                       Initialize coordinator\n"},
    {.words = {"register"},
     .handler = coordinator_register,
     .usage = "  vmr coordinator register <name> <model> <caps>\n"
              "                                            Register agent locally\n"},
    {.words = {"dag"},
     .handler = coordinator_dag,
     .usage = "  vmr coordinator dag <file.json>           Execute task DAG\n"},
    {.words = {"test"},
     .handler = coordinator_test,
     .usage = "  vmr coordinator test                      Run 5-agent pool analysis test\n"},
}};

// The count in the type has to follow the rows: one row too many does not compile, while one too
// few leaves an empty row at the end. The usage lines are output as they stand, and the memory
// tests compare them space by space.
constexpr std::array<Subcommand, 4> kMemoryRows = {{
    {.words = {"list"},
     .handler = memory_list,
     .usage = "  vmr memory list                              List encrypted memories\n"},
    {.words = {"offer"},
     .handler = memory_offer,
     .usage = "  vmr memory offer <memory> <price> <seed>    Post memory to marketplace\n"},
    {.words = {"buy"},
     .handler = memory_buy,
     .usage = "  vmr memory buy <offer_id> <seed>            Purchase and decrypt memory\n"},
    {.words = {"test"},
     .handler = memory_test,
     .usage = "  vmr memory test                              Run encryption tests\n"},
}};

// The usage text also lists words that have no subcommand yet (status, stats, the disputes, the
// ratings); their lines stand in the text around the rows that have one.
constexpr std::array<Subcommand, 13> kMarketplaceRows = {{
    {.words = {"discover"},
     .handler = marketplace_discover,
     .usage = "  vmr marketplace discover                            Discover marketplace in AEA registry\n"},
    {.words = {"list"},
     .handler = marketplace_list,
     .usage = "  vmr marketplace list                                List open offers\n"},
    {.words = {"post-offer"},
     .handler = marketplace_post_offer,
     .usage = "  vmr marketplace post-offer <mem> <price> <seed>     Post encrypted memory\n"},
    {.words = {"buy-offer"},
     .handler = marketplace_buy_offer,
     .usage = "  vmr marketplace buy-offer <offer-id>                Purchase encrypted memory\n"},
    {.words = {"settle"},
     .handler = marketplace_settle,
     .usage = "  vmr marketplace settle <offer-id> <price>           Pay seller (escrow)\n\n"},
    {.words = {"send-seed"},
     .handler = marketplace_send_seed,
     .section = "PHASE 1: SEED EXCHANGE (E2EE via X3DH):\n",
     .usage = "  vmr marketplace send-seed <buyer> <seed> <seller>   Send encryption seed via E2EE DM\n"},
    {.words = {"receive-seed"},
     .handler = marketplace_receive_seed,
     .usage = "  vmr marketplace receive-seed <msg> <buyer_seed>     Receive & decrypt seed from seller\n\n"},
    {.words = {"auto-refund"},
     .handler = marketplace_auto_refund,
     .section = "PHASE 2: SETTLEMENT SAFETY (timeout + recovery):\n",
     .usage = "  vmr marketplace auto-refund <offer-id>              Recover funds if seller doesn't settle (after 1h)\n"
              "  vmr marketplace status <offer-id>                   Check offer status & timeout deadline\n"
              "  vmr marketplace stats                               View marketplace statistics\n\n"
              "PHASE 3: DISPUTE RESOLUTION (buyer protection):\n"
              "  vmr marketplace file-dispute <offer> <reason>       File dispute over memory quality\n"
              "  vmr marketplace list-disputes                       View open disputes\n"
              "  vmr marketplace resolve-dispute <id> <seller%>      Arbitrator splits payout\n\n"
              "PHASE 4: REPUTATION (seller incentives):\n"
              "  vmr marketplace rate-memory <offer-id> 1-5          Rate seller's memory quality\n"
              "  vmr marketplace seller-rating <seller>              View seller reputation\n\n"
              "PHASE 5: AGENT INTEGRATION (error recovery):\n"
              "  vmr marketplace auto-refund <offer-id>              Recover funds if seller timeout (after 1h)\n"},
    {.words = {"pause"},
     .handler = marketplace_pause,
     .usage = "  vmr marketplace pause                               Emergency: pause all marketplace operations\n"},
    {.words = {"unpause"},
     .handler = marketplace_unpause,
     .usage = "  vmr marketplace unpause                             Emergency: resume marketplace operations\n\n"},
    {.words = {"marketplace-status"},
     .handler = marketplace_status,
     .section = "PHASE 6: MONITORING (health + alerts):\n",
     .usage = "  vmr marketplace marketplace-status                  Show settlement rates, disputes, reputation\n"},
    {.words = {"marketplace-health"},
     .handler = marketplace_health,
     .usage = "  vmr marketplace marketplace-health                  Health status + circuit breaker state\n"},
    {.words = {"marketplace-alerts"},
     .handler = marketplace_alerts,
     .usage = "  vmr marketplace marketplace-alerts                  Show anomalies (high dispute, low settlement)\n"},
}};
// clang-format on

constexpr std::string_view kCoordinatorHead =
    "vmr coordinator — multi-agent task orchestration via mirelta AEA registry\n"
    "\n"
    "Usage:\n";

// Ends right after the Usage heading with a single line break, so the text of the first row can
// follow directly. The tests compare this text exactly, so a change here needs the same change
// there.
constexpr std::string_view kMemoryHead =
    "vmr memory — agent memory marketplace (agent-to-agent trading via mirelta registry)\n"
    "\n"
    "Usage:\n";

// Begins with a line break because the last memory row ends with only one; together they make the
// blank line before this note.
constexpr std::string_view kMemoryTail =
    "\n"
    "A seed of - is read from standard input (one line), which keeps it off the command line.\n";

// The closing heading belongs to the first five rows, which have no section of their own. Later
// headings come from the section of the row that opens the group or, for phases 3 to 5, from
// inside the usage text of auto-refund.
constexpr std::string_view kMarketplaceHead =
    "vmr marketplace — autonomous agent memory trading (v1.3 alpha)\n"
    "\n"
    "CORE OPERATIONS:\n";

// A raw string keeps line breaks and indentation as typed, so indenting this text would change the
// output. The break right after the opening parenthesis makes the blank line above FEATURES.
constexpr std::string_view kMarketplaceTail = R"(
FEATURES:
  ✓ E2EE with forward secrecy (X3DH ECIES)
  ✓ Griefing prevention (1h timeout + auto-refund)
  ✓ Buyer protection (dispute resolution)
  ✓ Seller incentives (reputation system)
  ✓ Emergency controls (pause/unpause)
  ✓ Health monitoring (circuit breakers)

STATUS: 75% complete (Phases 0-5 deployed, Phase 6 monitoring active, Phase 7 audit pending)
)";

}  // namespace

// The span points into an array of static storage, so it stays valid for the whole run and copies
// nothing. The arrays themselves are local to this source, which leaves these functions as the way
// to reach the rows from elsewhere.
std::span<const Subcommand> coordinator_subcommand_rows() { return kCoordinatorRows; }
// These are the same rows run_memory_command searches, so a row added to the table shows up in
// both places.
std::span<const Subcommand> memory_subcommand_rows() { return kMemoryRows; }
// Holds only the words that have a handler. A caller that walks it does not meet status, stats or
// the dispute and rating words, which exist only as text inside the usage of auto-refund.
std::span<const Subcommand> marketplace_subcommand_rows() { return kMarketplaceRows; }

// The words begin with the subcommand, with the family word already taken off. Refusals name the
// family `coordinator`, even for a user who typed `coord`.
CommandResult run_coordinator_command(const Context& ctx, Args args) {
  // Built on the first call and kept for later ones; the rows and texts it is built from are
  // static too. The empty last value means that no text follows the rows.
  static const SubcommandTable table{"coordinator", kCoordinatorRows, kCoordinatorHead, {}};
  return run_family(ctx, args, table);
}

CommandResult run_memory_command(const Context& ctx, Args args) {
  // The values go by position. Head and tail are both string views, so swapping them would still
  // compile and would print the usage text in the wrong order.
  static const SubcommandTable table{"memory", kMemoryRows, kMemoryHead, kMemoryTail};
  return run_family(ctx, args, table);
}

// For example, `settle offer-7 900` matches the row of settle, so run_family passes it on, whereas
// `stats` ends in UnknownCommand before a handler is considered.
CommandResult run_marketplace_command(const Context& ctx, Args args) {
  static const SubcommandTable table{"marketplace", kMarketplaceRows, kMarketplaceHead,
                                     kMarketplaceTail};
  return run_family(ctx, args, table);
}

}  // namespace vmr

/*
 * Routes the words after `vmr aifee` to their handlers through one table, which also holds the
 * usage text. A row joins the accepted spellings, the handler and its usage lines, so `upd` and
 * `update` both reach aifee_update. The row array has a fixed size, which must grow when a
 * subcommand is added.
 */
#include "protocol/aifee/subcommands.hpp"

#include <array>

#include "protocol/aifee/aifee.hpp"

namespace vmr {
namespace {

// clang-format off
const std::array<Subcommand, 3> kAiFeeRows = {{
    {.words = {"init"},
     .handler = aifee_init,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    init <ai_fee> <pool>   Initialize AI fee manager for pool
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"update", "upd"},
     .handler = aifee_update,
     .usage = R"(    update <ai_fee> <pool> <fee_bps>  Update AI-suggested fee
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"config", "cfg"},
     .handler = aifee_config,
     .usage = R"(    config <ai_fee> <pool> <min_bps> <max_bps>  Configure AI fee bounds
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
}};
// clang-format on

constexpr std::string_view kAiFeeUsageHead = R"(USAGE:
    vmr aifee <subcommand> [options]

)";

constexpr std::string_view kAiFeeUsageTail = R"(EXAMPLES:
    vmr aifee init <ai_fee_addr> <pool_addr>
    vmr aifee update <ai_fee_addr> <pool_addr> 25
    vmr aifee config <ai_fee_addr> <pool_addr> 5 100
)";

}  // namespace

const SubcommandTable& aifee_subcommands() {
  // Built on the first call and shared by reference afterwards; C++ makes this initialization
  // happen once even when threads race.
  static const SubcommandTable table{"aifee", kAiFeeRows, kAiFeeUsageHead, kAiFeeUsageTail};
  return table;
}

CommandResult run_aifee_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, aifee_subcommands());
}

}  // namespace vmr

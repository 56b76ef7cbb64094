// `vmr wallets`: the imageboard's wallet selector.
#include <array>
#include <string_view>

#include "social/social.hpp"
#include "social/wallets/commands.hpp"

namespace vmr {
namespace {

// clang-format off
constexpr std::array<Subcommand, 2> kRows = {{
    {.words = {"list", "ls"},
     .handler = wallets_list,
     .usage = "    vmr wallets [list]           List wallets (* = chan-selected)\n"},
    {.words = {"select", "switch", "use"},
     .handler = wallets_select,
     .usage = "    vmr wallets select <label|#> Change selected wallet\n\n"},
}};
// clang-format on

constexpr std::string_view kUsageHead = R"(vmr wallets -- vmrchan wallet selector

USAGE:
)";

constexpr std::string_view kUsageTail = R"(ALIASES:
    list, ls                     List all wallets
    select, switch, use          Select wallet

)";

const SubcommandTable kWallets{"wallets", kRows, kUsageHead, kUsageTail};

}  // namespace

std::span<const Subcommand> wallets_subcommand_rows() { return kRows; }

// Without a word the wallets are listed; "help" prints the usage.
CommandResult run_wallets_command(const Context& ctx, Args args) {
  if (args.empty()) return wallets_list(ctx, args);
  return run_subcommand(ctx, args, kWallets);
}

}  // namespace vmr

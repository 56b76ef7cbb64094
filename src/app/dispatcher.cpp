#include "app/dispatcher.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "agents/agents.hpp"
#include "app/cli.hpp"
#include "core/commands/commands.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "mcp/mcp.hpp"
#include "pool/pool.hpp"
#include "protocol/protocol.hpp"
#include "social/social.hpp"
#include "trading/trading.hpp"
#include "tui/tui.hpp"

namespace vmr::app {
namespace {

using Handler = CommandResult (*)(const Context& ctx, Args);

struct Route {
  std::initializer_list<std::string_view> words;
  Handler handler;
  // Global flags that this family reads as options of its own when they follow its word.
  std::initializer_list<std::string_view> own_flags = {};
};

const std::initializer_list<std::string_view> kChanOwnFlags = {"-n"};

// The order matters: the first row whose word matches serves the command.
const Route kRoutes[] = {
    {{"pool"}, run_pool_command},
    {{"farm"}, run_farm_command},
    {{"vpool"}, run_vpool_command},
    {{"market"}, run_market_command},
    {{"lottery"}, run_lottery_command},
    {{"cl"}, run_cl_command},
    {{"governance", "gov"}, run_gov_command},
    {{"ml"}, run_ml_command},
    {{"orderbook", "book"}, run_orderbook_command},
    {{"registry", "reg"}, run_registry_command},
    {{"balance"}, run_balance_command},
    {{"account"}, run_account_command},
    {{"pump"}, run_pump_command},
    {{"rh"}, run_rh_command},
    {{"wallet"}, run_wallet_command},
    {{"config"}, run_config_command},
    {{"flash"}, run_flash_command},
    {{"route"}, run_route_command},
    {{"install"}, run_install_command},
    {{"b58decode"}, run_b58decode_command},
    {{"servebin"}, run_servebin_command},
    {{"tui", "terminal"}, run_tui_command, {"-n", "--network", "--url", "--rpc-url"}},
    {{"web"}, run_web_command},
    {{"telegram", "tg"}, run_telegram_bot, {"-n", "--network"}},
    {{"aifee", "ai-fee"}, run_aifee_command},
    {{"migrate", "mig"}, run_migrate_command},
    {{"mcp"}, run_mcp_command, {"-n", "--network"}},
    {{"wallets"}, run_wallets_command},
    {{"names"}, run_names_command},
    {{"chan", "vmrchan", "boards", "board", "nostr"}, run_chan_command, kChanOwnFlags},
};

// Rows after the chan row, before help and version.
const Route kLateRoutes[] = {
    {{"ops"}, run_ops_command},
    {{"audit"}, run_audit_command},
    {{"strategy", "strat"}, run_strategy_command},
    {{"sitetest"}, run_sitetest},
    {{"flybrain", "fly"}, run_flybrain_command},
    {{"agent"}, run_agent_command},
    {{"coordinator", "coord"}, run_coordinator_command},
    {{"memory"}, run_memory_command},
    {{"marketplace"}, run_marketplace_command},
};

bool matches(const Route& r, std::string_view word) {
  for (auto w : r.words) {
    if (w == word) return true;
  }
  return false;
}

// The global flags that take a value; the others (-v, --verbose) stand alone.
bool takes_value(std::string_view flag) { return flag != "-v" && flag != "--verbose"; }

// Runs the route's handler unless a global flag follows the command word: the command would
// otherwise run against the default network (or program) the user did not mean.
CommandResult run_route(const Context& ctx, const Route& r, std::string_view word, Args rest) {
  if (auto at = find_late_global_flag(rest, r.own_flags)) {
    print_late_global_flag(word, rest, *at);
    return fail(Error::InvalidArgument);
  }
  return r.handler(ctx, rest);
}

}  // namespace

std::string join_advisor_question(std::string_view word, Args rest) {
  std::string q(word.substr(0, kAdvisorQuestionMax));
  for (std::string_view arg : rest) {
    if (q.size() + 1 + arg.size() > kAdvisorQuestionMax) break;
    q += ' ';
    q += arg;
  }
  return q;
}

std::optional<size_t> find_late_global_flag(Args rest,
                                            std::initializer_list<std::string_view> own_flags) {
  static constexpr std::string_view kGlobal[] = {
      "-n", "--network", "--url", "--rpc-url", "--program-id", "-v", "--verbose"};
  for (size_t i = 0; i < rest.size(); ++i) {
    if (std::ranges::find(kGlobal, rest[i]) == std::end(kGlobal)) continue;
    if (std::ranges::find(own_flags, rest[i]) != own_flags.end()) continue;
    return i;
  }
  return std::nullopt;
}

void print_late_global_flag(std::string_view word, Args rest, size_t at) {
  const std::string_view flag = rest[at];
  std::string example = fmt::format("vmr {}", flag);
  if (takes_value(flag) && at + 1 < rest.size()) {
    example += ' ';
    example += redact_url(rest[at + 1]);
  }
  example += ' ';
  example += word;
  if (at > 0 && !rest[0].starts_with('-')) {
    example += ' ';
    example += rest[0];
  }
  eprint("Error: '{}' is a global flag: put it before the command word, e.g. {}\n", flag, example);
}

CommandResult dispatch_command(const Context& ctx, std::string_view word, Args rest) {
  for (const Route& r : kRoutes) {
    if (matches(r, word)) return run_route(ctx, r, word, rest);
  }
  if (word == "threads" || word == "replies") {
    if (auto at = find_late_global_flag(rest, kChanOwnFlags)) {
      print_late_global_flag(word, rest, *at);
      return fail(Error::InvalidArgument);
    }
    std::vector<std::string_view> list;
    list.reserve(rest.size() + 1);
    list.push_back(word);
    list.insert(list.end(), rest.begin(), rest.end());
    return run_chan_command(ctx, list);
  }
  for (const Route& r : kLateRoutes) {
    if (matches(r, word)) return run_route(ctx, r, word, rest);
  }
  if (word == "help" || word == "--help" || word == "-h") {
    print_usage();
    return {};
  }
  if (word == "version" || word == "--version" || word == "-v") {
    eprint("vmr {}\n", kVersion);
    return {};
  }
  if (!word.empty() && word[0] == '/') {
    const std::string_view board[] = {word};
    return run_chan_command(ctx, board);
  }
  return run_advisor_question(ctx, join_advisor_question(word, rest));
}

}  // namespace vmr::app

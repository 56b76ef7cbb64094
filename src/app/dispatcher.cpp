#include "app/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

#include "agents/agents.hpp"
#include "app/cli.hpp"
#include "core/args.hpp"
#include "core/base58.hpp"
#include "core/commands/commands.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/suggest.hpp"
#include "mcp/mcp.hpp"
#include "pool/pool.hpp"
#include "pool/subcommands.hpp"
#include "protocol/aifee/subcommands.hpp"
#include "protocol/cl/subcommands.hpp"
#include "protocol/farm/subcommands.hpp"
#include "protocol/flashroute/subcommands.hpp"
#include "protocol/gov/subcommands.hpp"
#include "protocol/lottery/subcommands.hpp"
#include "protocol/market/subcommands.hpp"
#include "protocol/migrate/subcommands.hpp"
#include "protocol/ml/subcommands.hpp"
#include "protocol/orderbook/subcommands.hpp"
#include "protocol/protocol.hpp"
#include "protocol/registry/subcommands.hpp"
#include "protocol/vpool/subcommands.hpp"
#include "social/chan/subcommands.hpp"
#include "social/social.hpp"
#include "trading/evm/subcommands.hpp"
#include "trading/strategy/subcommands.hpp"
#include "trading/trading.hpp"
#include "tui/tui.hpp"

namespace vmr::app {
namespace {

using Handler = CommandResult (*)(const Context& ctx, Args);
using Rows = std::span<const Subcommand> (*)();

struct Route {
  std::initializer_list<std::string_view> words;
  Handler handler;
  // Global flags that this family reads as options of its own when they follow its word.
  std::initializer_list<std::string_view> own_flags = {};
  // The family's subcommands, which a mistyped command word is recognised by; none when the
  // command takes no subcommand word.
  Rows rows = nullptr;
  // Subcommands that print a usage of their own for "--help"; the family's usage serves the rest.
  std::initializer_list<std::string_view> own_help = {};
};

const std::initializer_list<std::string_view> kChanOwnFlags = {"-n"};

// `config` reads its words itself, without a table.
constexpr Subcommand kConfigRows[] = {
    {.words = {"show"}}, {.words = {"set"}}, {.words = {"network"}}};

// The order matters: the first row whose word matches serves the command.
const Route kRoutes[] = {
    {.words = {"pool"},
     .handler = run_pool_command,
     .rows = [] { return pool_subcommands().rows; },
     .own_help = {"create-wizard", "wizard"}},
    {.words = {"farm"},
     .handler = run_farm_command,
     .rows = [] { return farm_subcommands().rows; }},
    {.words = {"vpool"},
     .handler = run_vpool_command,
     .rows = [] { return vpool_subcommands().rows; }},
    {.words = {"market"},
     .handler = run_market_command,
     .rows = [] { return market_subcommands().rows; }},
    {.words = {"lottery"},
     .handler = run_lottery_command,
     .rows = [] { return lottery_subcommands().rows; }},
    {.words = {"cl"}, .handler = run_cl_command, .rows = [] { return cl_subcommands().rows; }},
    {.words = {"governance", "gov"},
     .handler = run_gov_command,
     .rows = [] { return gov_subcommands().rows; }},
    {.words = {"ml"}, .handler = run_ml_command, .rows = [] { return ml_subcommands().rows; }},
    {.words = {"orderbook", "book"},
     .handler = run_orderbook_command,
     .rows = [] { return orderbook_subcommands().rows; }},
    {.words = {"registry", "reg"},
     .handler = run_registry_command,
     .rows = [] { return registry_subcommands().rows; }},
    {.words = {"balance"}, .handler = run_balance_command},
    {.words = {"account"}, .handler = run_account_command},
    {.words = {"pump"},
     .handler = run_pump_command,
     .rows = [] { return pump_subcommands().rows; }},
    {.words = {"rh"}, .handler = run_rh_command, .rows = evm::rh_subcommand_rows},
    {.words = {"wallet"},
     .handler = run_wallet_command,
     .rows = [] { return wallet_subcommands().rows; }},
    {.words = {"config"},
     .handler = run_config_command,
     .rows = [] { return std::span<const Subcommand>(kConfigRows); }},
    {.words = {"flash"},
     .handler = run_flash_command,
     .rows = [] { return flash_subcommands().rows; }},
    {.words = {"route"},
     .handler = run_route_command,
     .rows = [] { return route_subcommands().rows; }},
    {.words = {"install"}, .handler = run_install_command},
    {.words = {"b58decode"}, .handler = run_b58decode_command},
    {.words = {"servebin"}, .handler = run_servebin_command},
    {.words = {"tui", "terminal"},
     .handler = run_tui_command,
     .own_flags = {"-n", "--network", "--url", "--rpc-url"}},
    {.words = {"web"}, .handler = run_web_command},
    {.words = {"telegram", "tg"}, .handler = run_telegram_bot, .own_flags = {"-n", "--network"}},
    {.words = {"aifee", "ai-fee"},
     .handler = run_aifee_command,
     .rows = [] { return aifee_subcommands().rows; }},
    {.words = {"migrate", "mig"},
     .handler = run_migrate_command,
     .rows = [] { return migrate_subcommands().rows; }},
    {.words = {"mcp"}, .handler = run_mcp_command, .own_flags = {"-n", "--network"}},
    {.words = {"wallets"}, .handler = run_wallets_command, .rows = wallets_subcommand_rows},
    {.words = {"names"}, .handler = run_names_command, .rows = names_subcommand_rows},
    {.words = {"chan", "vmrchan", "boards", "board", "nostr"},
     .handler = run_chan_command,
     .own_flags = kChanOwnFlags,
     .rows = [] { return chan_subcommands().rows; }},
};

// Rows after the chan row, before help and version.
const Route kLateRoutes[] = {
    {.words = {"ops"}, .handler = run_ops_command},
    {.words = {"audit"}, .handler = run_audit_command, .rows = audit_subcommand_rows},
    {.words = {"strategy", "strat"},
     .handler = run_strategy_command,
     .rows = [] { return strategy_subcommands().rows; }},
    {.words = {"sitetest"}, .handler = run_sitetest},
    {.words = {"flybrain", "fly"},
     .handler = run_flybrain_command,
     .rows = [] { return flybrain_subcommands().rows; }},
    {.words = {"agent"},
     .handler = run_agent_command,
     .rows = agent_subcommand_rows,
     .own_help = {"registry"}},
    {.words = {"coordinator", "coord"},
     .handler = run_coordinator_command,
     .rows = coordinator_subcommand_rows},
    {.words = {"memory"}, .handler = run_memory_command, .rows = memory_subcommand_rows},
    {.words = {"marketplace"},
     .handler = run_marketplace_command,
     .rows = marketplace_subcommand_rows},
};

bool matches(const Route& r, std::string_view word) {
  for (auto w : r.words) {
    if (w == word) return true;
  }
  return false;
}

// Every route, in the order they are compared.
template <class F>
void for_each_route(F&& f) {
  for (const Route& r : kRoutes) f(r);
  for (const Route& r : kLateRoutes) f(r);
}

// The words that select a subcommand of the route; option-like words ("--last") are left out.
std::vector<std::string_view> route_subcommand_words(const Route& r) {
  if (r.rows == nullptr) return {};
  return subcommand_words(r.rows());
}

// Whether two words are the same when ASCII letters are compared without case.
bool same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The route's spelling of the subcommand `word`, whatever its letter case; none when the route
// has no such subcommand.
std::optional<std::string_view> subcommand_spelling(const Route& r, std::string_view word) {
  for (std::string_view w : route_subcommand_words(r)) {
    if (same_folded(w, word)) return w;
  }
  return std::nullopt;
}

// The global flags that take a value; the others (-v, --verbose) stand alone.
bool takes_value(std::string_view flag) { return flag != "-v" && flag != "--verbose"; }

bool is_help_flag(std::string_view word) { return word == "--help" || word == "-h"; }

// Prints the usage of the route's command without running it: the family's own, or that of the
// subcommand when the subcommand prints one of its own.
CommandResult print_route_help(const Context& ctx, const Route& r, Args rest) {
  if (!rest.empty() && std::ranges::find(r.own_help, rest[0]) != r.own_help.end()) {
    const std::array<std::string_view, 2> words = {rest[0], "--help"};
    return r.handler(ctx, Args(words));
  }
  const std::array<std::string_view, 1> words = {"--help"};
  return r.handler(ctx, Args(words));
}

// Runs the route's handler unless a global flag follows the command word: the command would
// otherwise run against the default network (or program) the user did not mean. "--help" or "-h"
// anywhere after the word prints the usage instead, and nothing runs.
CommandResult run_route(const Context& ctx, const Route& r, std::string_view word, Args rest) {
  if (std::ranges::any_of(rest, is_help_flag)) return print_route_help(ctx, r, rest);
  if (auto at = find_late_global_flag(rest, r.own_flags)) {
    print_late_global_flag(word, rest, *at);
    return fail(Error::InvalidArgument);
  }
  return r.handler(ctx, rest);
}

// The commands that a word no command has was probably meant as: the nearest command words that
// have `rest[0]` as a subcommand, or, when `rest[0]` is an address, the families that have `word`
// as a subcommand. None: the line is a question.
std::vector<std::string> meant_commands(std::string_view word, Args rest) {
  std::vector<std::string> meant;
  if (rest.empty()) return meant;
  const std::string_view sub = rest[0];
  size_t best = SIZE_MAX;
  for_each_route([&](const Route& r) {
    size_t nearest = SIZE_MAX;
    std::string_view nearest_word;
    for (std::string_view w : r.words) {
      if (w.size() > word.size() + 2 || word.size() > w.size() + 2) continue;
      const size_t d = edit_distance(word, w);
      if (d <= max_slip(w) && d < nearest) {
        nearest = d;
        nearest_word = w;
      }
    }
    if (nearest == SIZE_MAX) return;
    const std::optional<std::string_view> spelled = subcommand_spelling(r, sub);
    if (!spelled) return;
    if (nearest < best) meant.clear();
    if (nearest <= best) {
      best = nearest;
      meant.push_back(fmt::format("vmr {} {}", nearest_word, *spelled));
    }
  });
  if (!meant.empty() || !pubkey_from_base58(sub)) return meant;
  for_each_route([&](const Route& r) {
    if (auto spelled = subcommand_spelling(r, word)) {
      meant.push_back(fmt::format("vmr {} {}", *r.words.begin(), *spelled));
    }
  });
  return meant;
}

// The words besides the routes' that the dispatcher serves itself.
constexpr std::string_view kServedWords[] = {"threads", "replies", "help", "version"};

// A command word in another letter case ("POOL", "Threads") is never a question for the advisor:
// the line is refused with the command it was meant as, the route's nearest subcommand to the next
// word when there is one, else the command word alone. False when `word` is no command word in any
// case.
std::optional<CommandResult> refuse_command_in_other_case(std::string_view word, Args rest) {
  std::vector<std::string> meant;
  for_each_route([&](const Route& r) {
    if (!meant.empty()) return;
    for (std::string_view w : r.words) {
      if (!same_folded(w, word)) continue;
      if (!rest.empty()) {
        const std::vector<std::string_view> words = route_subcommand_words(r);
        for (std::string_view sub : nearest_words(rest[0], words)) {
          meant.push_back(fmt::format("vmr {} {}", w, sub));
        }
      }
      if (meant.empty()) meant.push_back(fmt::format("vmr {}", w));
      return;
    }
  });
  for (std::string_view w : kServedWords) {
    if (meant.empty() && same_folded(w, word)) meant.push_back(fmt::format("vmr {}", w));
  }
  if (meant.empty()) return std::nullopt;
  eprint("Error: unknown command '{}'. Did you mean {}?\n", shown_word(word),
         quoted_choices(meant));
  return fail(Error::UnknownCommand);
}

}  // namespace

std::vector<CommandWords> command_list() {
  std::vector<CommandWords> list;
  for_each_route([&](const Route& r) {
    list.push_back({std::vector<std::string_view>(r.words), route_subcommand_words(r)});
  });
  return list;
}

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
    example += shown_word(rest[at + 1]);
  }
  example += ' ';
  example += word;
  if (at > 0 && !rest[0].starts_with('-')) {
    example += ' ';
    example += shown_word(rest[0]);
  }
  print_global_flag_after_command(flag, example);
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
    print_usage(ctx.settings());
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
  if (const std::vector<std::string> meant = meant_commands(word, rest); !meant.empty()) {
    eprint("Error: unknown command '{}'. Did you mean {}?\n", shown_word(word),
           quoted_choices(meant));
    return fail(Error::UnknownCommand);
  }
  if (auto refused = refuse_command_in_other_case(word, rest)) return *refused;
  return run_advisor_question(ctx, join_advisor_question(word, rest));
}

}  // namespace vmr::app

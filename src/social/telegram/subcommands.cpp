// `vmr telegram` (`tg`): the Telegram bot in the foreground, until the process is stopped.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "social/social.hpp"
#include "social/telegram/bot.hpp"

namespace vmr {
namespace {

constexpr std::string_view kTelegramUsage = R"(Velmor Telegram Bot

Runs a Telegram bot that provides pool data, wallet balances,
and inline keyboard actions for the Velmor protocol.

USAGE:
    vmr telegram [options]

OPTIONS:
    -n, --network <name>   Network: mainnet, devnet, testnet, localhost (default: devnet,
                           or the network and RPC URL given before `telegram`)
    -h, --help             Show this help

ENVIRONMENT:
    TELEGRAM_BOT_TOKEN     Bot token from @BotFather (required)

BOT COMMANDS:
    /start, /help          Show bot help
    /pools                 List all pools
    /pool <address>        Pool details
    /wallet <address>      Wallet balances
)";

// Other words are passed over, as the bot always did; nothing after --help is read.
constexpr OptionSpec kTelegramOptions[] = {{"--network", OptionKind::Value, "-n"}, kHelpOption};

// The four network names the bot knows; any other name, and none, mean devnet.
std::string_view bot_network(std::string_view name) {
  constexpr std::array<std::string_view, 4> kNames = {"mainnet", "devnet", "testnet", "localhost"};
  for (std::string_view n : kNames) {
    if (n == name) return n;
  }
  return "devnet";
}

}  // namespace

Result<std::optional<TelegramBot>> telegram_start(const Context& ctx, Args args) {
  auto scanned = scan_options(args, 0, kTelegramOptions);
  if (!scanned) return fail(scanned.error());
  if (scanned->has("--help")) {
    stderr_write(kTelegramUsage);
    return std::optional<TelegramBot>{};
  }
  const std::optional<std::string_view> network_word = scanned->value("--network");
  std::optional<TelegramBot> bot(std::in_place);
  bot->token = ctx.settings().value(Setting::TelegramBotToken);
  if (bot->token.empty()) {
    stderr_write(
        "Error: TELEGRAM_BOT_TOKEN environment variable not set.\n"
        "Get a token from @BotFather on Telegram, then:\n"
        "  export TELEGRAM_BOT_TOKEN=<your_token>\n"
        "  vmr telegram\n");
    return fail(Error::MissingToken);
  }
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  // The bot's own -n picks a network and its URL; else the global flags' (or the environment's)
  // network and URL hold, and devnet when none was given.
  Config chosen = config_with_default_network(ctx.settings(), *config, "devnet");
  if (network_word) {
    chosen.network = std::string(bot_network(*network_word));
    chosen.rpc_url = default_rpc_url(ctx.settings(), chosen.network);
  }
  bot->api_base = ctx.settings().value(Setting::TelegramApiUrl);
  bot->rpc = ctx.rpc_client(chosen);
  bot->program_id = config->program_id;
  bot->seams = ctx.seams();

  stderr_write(
      fmt::format("Velmor Telegram Bot\nNetwork: {} ({})\nPress Ctrl+C to stop.\n\n"
                  "Velmor Telegram Bot started\nPolling for updates...\n",
                  sanitize_outside_text(chosen.network), redact_url(bot->rpc.url)));
  return bot;
}

CommandResult run_telegram_bot(const Context& ctx, Args args) {
  auto bot = telegram_start(ctx, args);
  if (!bot) return fail(bot.error());
  if (!*bot) return {};
  for (;;) telegram_poll_once(**bot);
}

}  // namespace vmr

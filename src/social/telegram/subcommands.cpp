// `vmr telegram` (`tg`): the Telegram bot in the foreground, until the process is stopped.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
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

// A character of a bot token: "<bot id>:<secret>", the secret of letters, digits, '-' and '_'.
bool is_bot_token_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == ':' || c == '-' || c == '_';
}

// Other words are passed over, as the bot always did; nothing after --help is read.
constexpr OptionSpec kTelegramOptions[] = {{"--network", OptionKind::Value, "-n"}, kHelpOption};

}  // namespace

Result<std::optional<TelegramBot>> telegram_start(const Context& ctx, Args args) {
  auto scanned = scan_options(args, 0, kTelegramOptions);
  if (!scanned) return fail(scanned.error());
  if (scanned->has("--help")) {
    stderr_write(kTelegramUsage);
    return std::optional<TelegramBot>{};
  }
  const std::optional<std::string_view> network_word = scanned->value("--network");
  // The global flag's words: the bot reads no network the user did not name.
  if (network_word && !is_flag_network(*network_word)) {
    print_invalid_network(*network_word);
    return fail(Error::InvalidArgument);
  }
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
  // The token stands in the path of every request: one that holds what no token holds (a phrase
  // pasted in its place, a '/', '?' or '@' that would move the request elsewhere) goes nowhere,
  // and is not shown in any refusal of the address it would make.
  if (!std::ranges::all_of(bot->token, is_bot_token_character)) {
    stderr_write(
        "Error: TELEGRAM_BOT_TOKEN holds a character no bot token holds (a token is letters, "
        "digits, ':', '-' and '_'); it is not shown.\n");
    return fail(Error::InvalidArgument);
  }
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  // The bot's own -n picks a network and its URL; else the global flags' (or the environment's)
  // network and URL hold, and devnet when none was given.
  Config chosen = config_with_default_network(ctx.settings(), *config, "devnet");
  if (network_word) {
    chosen.network = std::string(*network_word);
    chosen.rpc_url = default_rpc_url(ctx.settings(), chosen.network);
  }
  bot->api_base = ctx.settings().value(Setting::TelegramApiUrl);
  bot->rpc = ctx.rpc_client(chosen);
  bot->program_id = config->program_id;
  bot->seams = ctx.seams();

  stderr_write(
      fmt::format("Velmor Telegram Bot\nNetwork: {} ({})\nPress Ctrl+C to stop.\n\n"
                  "Velmor Telegram Bot started\nPolling for updates...\n",
                  shown_word(chosen.network), redact_url(bot->rpc.url)));
  return bot;
}

CommandResult run_telegram_bot(const Context& ctx, Args args) {
  auto bot = telegram_start(ctx, args);
  if (!bot) return fail(bot.error());
  if (!*bot) return {};
  for (;;) telegram_poll_once(**bot);
}

}  // namespace vmr

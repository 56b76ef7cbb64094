#include "tui/app/tui_options.hpp"

#include <fmt/format.h>

#include "core/args.hpp"

namespace vmr::tui {
namespace {

constexpr OptionSpec kNetworkOption{"--network", OptionKind::Value, "-n"};
constexpr OptionSpec kUrlOption{"--url", OptionKind::Url, "--rpc-url"};
constexpr OptionSpec kRelayOption{"--relay", OptionKind::RelayUrl};
constexpr OptionSpec kTuiOptions[] = {kNetworkOption, kUrlOption, kKeypairOrKOption, kRelayOption,
                                      kHelpOption};

constexpr std::string_view kUsageHead = R"(Velmor TUI Dashboard

USAGE:
    vmr tui [options]

OPTIONS:
    -n, --network <name>   Network: mainnet, devnet, testnet, localhost (default: mainnet)
    -k, --keypair <path>   Keypair file (default: VELMOR_KEYPAIR or ~/.config/solana/id.json)
    --url, --rpc-url <url> RPC endpoint URL
    --relay <url>          vmrchan relay URL (default: )";

constexpr std::string_view kUsageTail = R"()
    -h, --help             Show this help

NAVIGATION:
    1-9, 0, -, =           Switch tabs
    Tab / Shift+Tab        Cycle tabs
    j/k or arrows          Navigate lists
    Enter                  Select / drill in
    Esc                    Go back
    /                      Search / filter
    q                      Quit
    ?                      Help overlay
)";

}  // namespace

Result<TuiOptions> parse_tui_options(Args words) {
  // Every other word must be one of the options or a value of one: a word the application does
  // not know (a typo, the --name=value form) is refused before anything is read, and so is an
  // option without its value, standing last or before another option, which would otherwise run
  // on another network, key pair or node than the one asked for.
  const auto scanned = scan_send_options(words, 0, kTuiOptions, SendingCommand{"vmr tui"});
  if (!scanned) return fail(scanned.error());
  const auto networks = scanned->values(kNetworkOption.name);
  return TuiOptions{
      .networks = {networks.begin(), networks.end()},
      .rpc_url = scanned->value(kUrlOption.name),
      .keypair = scanned->value(kKeypairOrKOption.name),
      .relay = scanned->value(kRelayOption.name),
      .help = scanned->has(kHelpOption.name),
  };
}

std::string tui_usage_text(std::string_view default_relay) {
  return fmt::format("{}{}{}", kUsageHead, default_relay, kUsageTail);
}

}  // namespace vmr::tui

// `vmr rh create`: launches a coin on the launchpad (createVPool), or with --dry runs the call as
// eth_call only.
#include <initializer_list>
#include <utility>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "trading/evm/args.hpp"
#include "trading/evm/commands.hpp"
#include "trading/evm/rpc.hpp"

namespace vmr::evm {
namespace {

// A fixed limit handed to the send; the dry run does not pass it on, so a dry success says nothing
// about whether this much gas is enough.
constexpr uint64_t kCreateGasLimit = 600000;
// Every coin's supply in whole tokens.
constexpr u128 kWholeSupply = 1000000000;

constexpr OptionSpec kDryOption{"--dry", OptionKind::Flag};
constexpr OptionSpec kGradTargetOption{"--grad-target", OptionKind::Value};
constexpr OptionSpec kExpiryOption{"--expiry-secs", OptionKind::StrictNumber};
constexpr OptionSpec kBaseOption{"--base", OptionKind::StrictNumber};
constexpr OptionSpec kSlopeOption{"--slope", OptionKind::StrictNumber};
constexpr OptionSpec kVpIdOption{"--vpid", OptionKind::Value};
constexpr OptionSpec kQuoteOption{"--quote", OptionKind::Value};
constexpr OptionSpec kCreateOptions[] = {
    kDryOption,   kGradTargetOption, kDecimalsOption, kExpiryOption, kBaseOption,
    kSlopeOption, kVpIdOption,       kQuoteOption,    kRpcOption,    kKeyEnvOption};

// Checks the values the scan takes as they are, each where it stands on the line.
CommandResult check_create_option(std::string_view option, std::string_view value) {
  // Only --vpid is judged here; every other word goes on to check_evm_address_option, which looks
  // at --quote alone and passes the rest.
  if (option == kVpIdOption.name) {
    if (auto id = parse_vp_id(value); !id) {
      print_invalid_option_value(kVpIdOption.name, value);
      stderr_write(kBadVpIdLine);
      return fail(Error::InvalidArgument);
    }
  }
  return check_evm_address_option(kQuoteOption, option, value);
}

}  // namespace

// Refuses bad words first, then loads the key, then asks the node, so a typing mistake costs no
// request. The call data is encoded once and used by both the dry run and the send, so the dry run
// tries the very call that would be sent. The key is needed even with --dry, because the creator's
// address goes into the automatic id and the eth_call.
CommandResult rh_create(const Context& ctx, Args words) {
  // The two positional words are read by index below, and the option scan starts right after them
  // at 2.
  if (words.size() < 2) {
    stderr_write(
        "usage: vmr rh create <name> <symbol> [--grad-target <usdg>] [--decimals 0-18] "
        "[--expiry-secs N] [--vpid 0x..64hex] [--quote 0x..] [--rpc url] [--key-env NAME]\n");
    return fail(Error::InvalidArgument);
  }
  const std::string_view name = words[0];
  const std::string_view symbol = words[1];
  // Sizes are bytes, not characters: 11 three-byte UTF-8 characters make 33 and are refused.
  // Without this check the encoder would silently cut the name to its word.
  if (name.empty() || name.size() > kMaxNameBytes) {
    stderr_write("name must be 1..32 bytes.\n");
    return fail(Error::InvalidArgument);
  }
  if (symbol.empty() || symbol.size() > kMaxSymbolBytes) {
    stderr_write("symbol must be 1..16 bytes.\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_rh_options(words, 2, kCreateOptions, "vmr rh create", check_create_option);
  if (!scanned) return fail(scanned.error());
  // Without --decimals the coin has 0, not kDefaultTokenDecimals, so its supply is 1000000000 base
  // units.
  uint8_t decimals = 0;
  if (auto text = scanned->value(kDecimalsOption.name)) {
    auto parsed = parse_decimals_option(*text);
    if (!parsed) return fail(parsed.error());
    decimals = *parsed;
  }
  // The default 10000 passes through the same parser and becomes 10000000000 base units at 6
  // decimals.
  const std::string_view target_text = scanned->value(kGradTargetOption.name).value_or("10000");
  auto grad_target = parse_decimal_amount(target_text, kQuoteDecimals);
  if (!grad_target) {
    stderr_write("bad --grad-target (decimal USDG, e.g. 1000).\n");
    return fail(Error::InvalidArgument);
  }
  const uint64_t expiry = scanned->number_or(kExpiryOption.name, 0);
  const std::string url = rh_rpc_url(ctx.settings(), *scanned);

  auto signer = evm_load_signer(ctx.settings(), scanned->value(kKeyEnvOption.name));
  if (!signer) return fail(signer.error());
  const EvmAddress& creator = signer->address;
  auto launchpad = launchpad_address(ctx.settings());
  if (!launchpad) return fail(launchpad.error());
  const std::string quote_text = scanned->value(kQuoteOption.name).has_value()
                                     ? std::string(*scanned->value(kQuoteOption.name))
                                     : ctx.settings().value(Setting::RhQuoteTokenAddress);
  // A --quote was checked by the scan; the setting is refused here by its name.
  auto quote = scanned->value(kQuoteOption.name) ? parse_evm_address(quote_text)
                                                 : quote_token_address(ctx.settings());
  if (!quote) return fail(quote.error());
  // A coin made on no launchpad, or priced in a token that is not there, is gas for nothing.
  for (const auto& [address, role] :
       {std::pair(*launchpad, kLaunchpadContract), std::pair(*quote, kQuoteTokenContract)}) {
    // Runs for --dry too, launchpad first, and stops at the first contract that is refused.
    if (auto there = evm_require_contract(ctx.settings(), url, address, role); !there) {
      return fail(there.error());
    }
  }
  const std::string& creator_text = signer->address_text;

  // Read once and used twice: the automatic id hashes this nonce and the transaction carries it.
  auto nonce = evm_pending_nonce(ctx.settings(), url, creator_text);
  if (!nonce) return fail(nonce.error());
  auto price = evm_gas_price(ctx.settings(), url);
  if (!price) return fail(price.error());

  VpId vp_id = auto_vp_id(name, symbol, creator, *nonce);
  // The scan has already refused an id that does not parse, so the result can be dereferenced
  // without a test.
  if (auto text = scanned->value(kVpIdOption.name)) vp_id = *parse_vp_id(*text);
  u128 supply = kWholeSupply;
  // 6 decimals give 10^15 base units; the highest allowed, 18, gives 10^27, far below the u128
  // limit of about 3.4 * 10^38.
  for (uint8_t i = 0; i < decimals; ++i) supply *= 10;
  const auto data = create_vpool_call_data({.vp_id = vp_id,
                                            .name = name,
                                            .symbol = symbol,
                                            .quote = *quote,
                                            .base = scanned->number_or(kBaseOption.name, 8),
                                            .slope = scanned->number_or(kSlopeOption.name, 42),
                                            .supply = supply,
                                            .expiry_secs = expiry,
                                            .grad_target = *grad_target,
                                            .decimals = decimals});
  const std::string vp_id_hex = hex_encode_0x(vp_id);

  eprint(
      "creating '{}' ({}) on the launchpad...\n  vpId:  {}\n  quote: {}\n  gradTarget: {} USDG  "
      "decimals: {}  expiry: {}s(0=1h)\n",
      shown_word(name), shown_word(symbol), vp_id_hex, quote_text, target_text, decimals, expiry);

  // Ends the command whatever the node answers, so nothing is signed or sent with --dry.
  if (scanned->has(kDryOption.name)) {
    const EvmRpcReply reply = evm_rpc_post(
        ctx.settings(), url,
        evm_call_body(evm_address_text(*launchpad), hex_encode_0x(data), creator_text));
    // Result means the call went through, Error that the node answered with a refusal, and
    // whatever else is left counts as no usable answer and becomes RpcFailed.
    const JsonRpcReply::Kind kind = read_json_rpc_reply(reply.body).kind;
    if (kind == JsonRpcReply::Kind::Result) {
      stderr_write(
          "\n== DRY OK ==\ncreateVPool would SUCCEED (encoding accepted). Re-run without --dry to "
          "send.\n");
      return {};
    }
    eprint("\n== DRY REVERT ==\n{}\n", node_message(reply.body, 300));
    // The call would fail, or the node gave no answer to judge it by.
    return fail(kind == JsonRpcReply::Kind::Error ? Error::SimulationFailed : Error::RpcFailed);
  }

  auto hash = evm_send_contract_call(ctx.settings(), url, signer->key.bytes,
                                     {.to = *launchpad,
                                      .call_data = data,
                                      .nonce = *nonce,
                                      .gas_price = *price,
                                      .gas_limit = kCreateGasLimit},
                                     ctx.seams());
  if (!hash) {
    // An unknown outcome has said so already: it is no failure.
    if (hash.error() != Error::ConfirmationTimeout) {
      eprint("createVPool failed: {}\n", error_name(hash.error()));
    }
    // A timeout is still returned as an error, though without the failure line: the transaction
    // may yet be mined, and a blind retry could create a second coin.
    return fail(hash.error());
  }
  // The full 64-digit id is repeated in the suggested commands, since parse_vp_id takes nothing
  // shorter.
  eprint("\n== created ==\ntx:   {}\nvpId: {}\nbuy:  vmr rh buy {} <usdg>\ninfo: vmr rh info {}\n",
         *hash, vp_id_hex, vp_id_hex, vp_id_hex);
  return {};
}

}  // namespace vmr::evm

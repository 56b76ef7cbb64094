// The argument readers of the rh commands: coin ids, addresses, decimal amounts and the private
// key from the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/args.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/little_endian.hpp"
#include "core/settings.hpp"
#include "trading/evm/calldata.hpp"
#include "trading/evm/transaction.hpp"

namespace vmr::evm {

// An optional "0x" then exactly 64 hexadecimal digits of either case. BadVpId otherwise.
Result<VpId> parse_vp_id(std::string_view text);

// What a command says of an id that parse_vp_id refuses.
inline constexpr std::string_view kBadVpIdLine =
    "bad vpId — expected 0x + 64 hex chars (get it from `vmr rh launches`).\n";

// An optional "0x" then exactly 40 hexadecimal digits of either case. BadAddr otherwise.
Result<EvmAddress> parse_evm_address(std::string_view text);

// The base units of a decimal amount with `decimals` decimals (0 to 38), in u128: spaces and tabs
// around it are trimmed; the integer part (which may be empty before a ".") is decimal; of the
// fraction, the first `decimals` characters must be digits and any further ones are ignored.
// "5" with 6 decimals is 5000000, "0.5" is 500000, "1.2345678" is 1234567. Errors: BadAmount for
// text without a digit (".") or a character that is not a digit where one is read; AmountTooLarge
// when the amount does not fit in 128 bits.
Result<u128> parse_decimal_amount(std::string_view text, uint8_t decimals);

// Whether a decimal text writes the number 0 ("0", "0.000", ".0"): none of its digits is 1-9. A
// text that parse_decimal_amount turns into 0 without writing 0 ("0.0000001" with 6 decimals) was
// typed as more than nothing.
bool decimal_text_is_zero(std::string_view text);

// How many characters stand after the point of a decimal text (spaces and tabs around it aside):
// "1.25" has 2, "1" and "1." none. More than the token's decimals are dropped by
// parse_decimal_amount, which a minimum must never be.
size_t decimal_fraction_length(std::string_view text);

// The settings the private key is read from when no --key-env is given, in this order
// (RH_DEPLOYER_KEY, RH_PRIVATE_KEY).
inline constexpr Setting kKeySettings[] = {Setting::RhDeployerKey, Setting::RhPrivateKey};

// The private key from `settings`: only the environment's `variable` when given (a name the user
// chose), else each of kKeySettings.
// A candidate is trimmed of blanks and line ends, loses a leading "0x", and must then be exactly
// 64 hexadecimal digits; an unset or malformed one is skipped silently. None passing prints
// "No private key found. ..." and gives MissingKey. The key is never printed; it is wiped when
// the returned value goes.
Result<SecretBytes<32>> evm_load_private_key(const Settings& settings,
                                             std::optional<std::string_view> variable);

// The signer of a subcommand that sends: its private key (evm_load_private_key from
// `key_variable`) and the key's address.
struct EvmSigner {
  SecretBytes<32> key;
  EvmAddress address{};
  std::string address_text;  // evm_address_text of `address`
};

// evm_load_private_key, then the key's address. A key that is no valid secp256k1 scalar prints
// `invalid_scalar` (a whole line; may be empty) and gives InvalidKey.
Result<EvmSigner> evm_load_signer(const Settings& settings,
                                  std::optional<std::string_view> key_variable,
                                  std::string_view invalid_scalar = {});

// Scans the options of the sending subcommand `command` ("vmr rh buy") from `start` with the shared
// sending scan (scan_send_options; its positional words stand before `start`): a word the table
// does not take is refused where it stands, an option without its value by name, so that nothing
// is read or signed after a word the subcommand does not know. `check` then sees each option's
// value in line order and may refuse it (after its own message). InvalidArgument on a refusal.
Result<ScannedOptions> scan_rh_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                       std::string_view command,
                                       const ScannedWordCheck& check = {});

// A check for scan_rh_options: a value of `option` that parse_evm_address refuses is refused by
// name (print_invalid_option_value, InvalidArgument); every other word passes.
CommandResult check_evm_address_option(const OptionSpec& option, std::string_view option_word,
                                       std::string_view value);

// `--key-env` and `--rpc`, shared by every subcommand that talks to the chain. A `--rpc` value that
// is_endpoint_url refuses is refused by the scan, the option named.
inline constexpr OptionSpec kKeyEnvOption{"--key-env", OptionKind::Value};
inline constexpr OptionSpec kRpcOption{"--rpc", OptionKind::Url};

// USDG's decimals.
inline constexpr uint8_t kQuoteDecimals = 6;
// A coin's sale token has at most 18 decimals, and is taken to have 18 when the launchpad does
// not say.
inline constexpr uint8_t kMaxTokenDecimals = 18;
inline constexpr uint8_t kDefaultTokenDecimals = 18;

// `--decimals` of create, buy and sell: the scan refuses a value that is no decimal u8.
inline constexpr OptionSpec kDecimalsOption{
    "--decimals", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>};

// A `--decimals` value: a decimal u8 (else print_invalid_option_value and InvalidArgument) of at
// most kMaxTokenDecimals (else "--decimals must be 0..18." and InvalidArgument), so that
// 10^decimals stays far inside 128 bits.
Result<uint8_t> parse_decimals_option(std::string_view text);

// The RPC URL: `--rpc` when given, else the launchpad RPC setting.
std::string rh_rpc_url(const Settings& settings, const ScannedOptions& scanned);

// The launchpad's and the quote token's addresses from their settings. A setting that is not an
// address is refused by its variable's name ("Error: <VARIABLE> is not an address: '<text>'\n")
// with BadAddr.
Result<EvmAddress> launchpad_address(const Settings& settings);
Result<EvmAddress> quote_token_address(const Settings& settings);

}  // namespace vmr::evm

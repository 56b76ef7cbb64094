/*
 * Turns command words and settings into the values the EVM commands need: fixed-length hex ids and
 * addresses, token amounts as 128-bit integers, the signing key and the RPC URL. Hex inputs share
 * one exact-length decoder. A signer is built by finding a key text, decoding and wiping it, then
 * deriving the address from the key. The parsers of ids, addresses and amounts only return an
 * error, while the key, option-value and address-setting helpers also print what was wrong.
 */
#include "trading/evm/args.hpp"

#include <algorithm>
#include <string>

#include "core/console.hpp"
#include "core/hex.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr::evm {
namespace {

// Exactly out.size() * 2 hexadecimal digits after an optional "0x".
bool decode_hex_exact(std::string_view text, std::span<uint8_t> out) {
  // Only a lower-case "0x" is stripped; the prefix may be absent, but a wrong number of digits is
  // refused, not padded.
  if (text.starts_with("0x")) text.remove_prefix(2);
  return hex_decode_exact(text, out);
}

}  // namespace

Result<VpId> parse_vp_id(std::string_view text) {
  VpId id{};
  if (!decode_hex_exact(text, id)) return fail(Error::BadVpId);
  return id;
}

Result<EvmAddress> parse_evm_address(std::string_view text) {
  EvmAddress address{};
  if (!decode_hex_exact(text, address)) return fail(Error::BadAddr);
  return address;
}

// Works in integers alone, with no floating point. "1.25" with 6 decimals: scale is 1000000, the
// whole part gives 1000000, then 2 * 100000 and 5 * 10000 bring it to 1250000.
Result<u128> parse_decimal_amount(std::string_view text, uint8_t decimals) {
  text = trim(text, " \t");
  if (text.empty()) return fail(Error::BadAmount);
  // 10^38 still fits in 128 bits and 10^39 does not, so this bound keeps the loop below from
  // overflowing.
  if (decimals > 38) return fail(Error::AmountTooLarge);
  u128 scale = 1;
  for (uint8_t i = 0; i < decimals; ++i) scale *= 10;

  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // A text without a digit (".") writes no number: it is never read as 0.
  if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fail(Error::BadAmount);
  }

  u128 integer = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return fail(Error::BadAmount);
    if (__builtin_mul_overflow(integer, u128{10}, &integer) ||
        __builtin_add_overflow(integer, static_cast<u128>(c - '0'), &integer)) {
      return fail(Error::BadAmount);
    }
  }
  u128 amount = 0;
  if (__builtin_mul_overflow(integer, scale, &amount)) return fail(Error::AmountTooLarge);

  u128 place = scale;
  // place is divided before use, so the first digit counts scale / 10 and the last one allowed
  // counts 1. Digits after `decimals` places add nothing: "1.239" with 2 decimals gives 123.
  for (size_t i = 0; i < fraction.size() && i < decimals; ++i) {
    const char c = fraction[i];
    if (c < '0' || c > '9') return fail(Error::BadAmount);
    place /= 10;
    if (__builtin_add_overflow(amount, static_cast<u128>(c - '0') * place, &amount)) {
      return fail(Error::AmountTooLarge);
    }
  }
  return amount;
}

// Looks for a digit 1 to 9 and not at the number's form, so an empty text counts as zero. "0.001"
// does not, though at 2 decimals it parses to 0.
bool decimal_text_is_zero(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// Counts trailing zeros too: "1.50" gives 4 - 1 - 1 = 2, and "5." gives 0.
size_t decimal_fraction_length(std::string_view text) {
  text = trim(text, " \t");
  const size_t dot = text.find('.');
  return dot == std::string_view::npos ? 0 : text.size() - dot - 1;
}

namespace {

// The key in `text`, when it holds one; `text` is wiped either way.
std::optional<SecretBytes<32>> key_from_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  SecretBytes<32> key;
  const bool decoded = decode_hex_exact(trim(*text, " \t\r\n"), key.bytes);
  secure_wipe(text->data(), text->size());
  if (!decoded) return std::nullopt;
  return key;
}

}  // namespace

Result<SecretBytes<32>> evm_load_private_key(const Settings& settings,
                                             std::optional<std::string_view> variable) {
  // A named variable is the sole source: if it is unset or malformed, the settings are not tried.
  // Without a name, the first of kKeySettings that decodes wins, and a malformed one is passed
  // over.
  if (variable) {
    if (auto key = key_from_text(named_variable(*variable))) return std::move(*key);
  } else {
    for (Setting setting : kKeySettings) {
      if (auto key = key_from_text(settings.variable(setting))) return std::move(*key);
    }
  }
  stderr_write(
      "No private key found. Set RH_DEPLOYER_KEY (or --key-env <NAME>) to a 0x-prefixed 32-byte "
      "hex secp256k1 key.\n");
  return fail(Error::MissingKey);
}

Result<EvmSigner> evm_load_signer(const Settings& settings,
                                  std::optional<std::string_view> key_variable,
                                  std::string_view invalid_scalar) {
  auto key = evm_load_private_key(settings, key_variable);
  if (!key) return fail(key.error());
  // Any 64 hex digits decode, but secp256k1 refuses some scalars, such as zero; the caller
  // supplies the message for that case.
  const auto address = evm_address_from_key(key->bytes);
  if (!address) {
    stderr_write(invalid_scalar);
    return fail(Error::InvalidKey);
  }
  return EvmSigner{*key, *address, evm_address_text(*address)};
}

Result<ScannedOptions> scan_rh_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                       std::string_view command, const ScannedWordCheck& check) {
  auto scanned = scan_send_options(words, start, specs, {.name = command});
  if (!scanned) return fail(scanned.error());
  if (check) {
    if (auto checked = check_scanned_words(*scanned, check); !checked) {
      return fail(checked.error());
    }
  }
  return scanned;
}

CommandResult check_evm_address_option(const OptionSpec& option, std::string_view option_word,
                                       std::string_view value) {
  // Other options pass untouched, so this can be run on every scanned word.
  if (option_word == option.name && !parse_evm_address(value)) {
    print_invalid_option_value(option.name, value);
    return fail(Error::InvalidArgument);
  }
  return {};
}

Result<uint8_t> parse_decimals_option(std::string_view text) {
  auto decimals = parse_decimal<uint8_t>(text);
  if (!decimals) {
    print_invalid_option_value(kDecimalsOption.name, text);
    return fail(Error::InvalidArgument);
  }
  if (*decimals > kMaxTokenDecimals) {
    stderr_write("--decimals must be 0..18.\n");
    return fail(Error::InvalidArgument);
  }
  return *decimals;
}

std::string rh_rpc_url(const Settings& settings, const ScannedOptions& scanned) {
  if (auto rpc = scanned.value(kRpcOption.name)) return std::string(*rpc);
  return settings.value(Setting::RhRpcUrl);
}

namespace {

// The address a setting holds, refused by the setting's variable when it holds none.
Result<EvmAddress> address_setting(const Settings& settings, Setting setting) {
  const std::string text = settings.value(setting);
  auto address = parse_evm_address(text);
  if (!address) {
    // The message names the environment variable, as that is what the user can correct.
    eprint("Error: {} is not an address: '{}'\n", setting_info(setting).env_var, shown_word(text));
  }
  return address;
}

}  // namespace

Result<EvmAddress> launchpad_address(const Settings& settings) {
  return address_setting(settings, Setting::RhLaunchpadAddress);
}

Result<EvmAddress> quote_token_address(const Settings& settings) {
  return address_setting(settings, Setting::RhQuoteTokenAddress);
}

}  // namespace vmr::evm

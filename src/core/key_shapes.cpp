#include "core/key_shapes.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/base58.hpp"
#include "core/bip39_wordlist.hpp"
#include "core/hex.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

// The prefix of the keys the service issues when no setting names another.
constexpr std::string_view kApiKeyPrefix = "velmor_sk_";
// A configured prefix shorter than this is too common a text to count as a key's mark.
constexpr size_t kApiKeyPrefixMin = 4;
constexpr size_t kKeyPairBytes = 64;
constexpr size_t kEvmKeyHexDigits = 64;
constexpr size_t kBotTokenSecretMin = 35;
// A run longer than a key pair's text holds one only with at least this many different
// characters: the 87 or 88 characters of a key pair's text hold about 45.
constexpr size_t kStuckKeyVarietyMin = 20;

bool is_token_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_';
}

// How many different characters `text` holds.
size_t distinct_characters(std::string_view text) {
  std::array<bool, 256> seen{};
  size_t count = 0;
  for (char c : text) {
    bool& s = seen[static_cast<unsigned char>(c)];
    if (!s) ++count;
    s = true;
  }
  return count;
}

// Whether a run of base58 characters stands for a 64-byte key pair, or holds one: a key pair's
// text (64 "1"s for zero bytes to 88 characters) with other base58 characters stuck to it reads as
// one longer run, which stands for more than 64 bytes (every run of 88 or more characters does).
// Such a longer run counts only with a key's variety of characters, so that a letter held down
// is no key.
bool holds_base58_key_pair(std::string_view text) {
  constexpr size_t kAlwaysLongEnough = 88;
  for (size_t at = 0; at < text.size();) {
    if (!is_base58_character(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && is_base58_character(text[end])) ++end;
    const std::string_view run = text.substr(at, end - at);
    if (run.size() >= kKeyPairBytes) {
      const size_t bytes =
          run.size() >= kAlwaysLongEnough ? kKeyPairBytes + 1 : base58_byte_count(run);
      if (bytes == kKeyPairBytes) return true;
      if (bytes > kKeyPairBytes && distinct_characters(run) >= kStuckKeyVarietyMin) return true;
    }
    at = end;
  }
  return false;
}

bool holds_evm_key(std::string_view text) {
  for (size_t at = text.find('0'); at != std::string_view::npos; at = text.find('0', at + 1)) {
    if (at + 1 >= text.size() || ascii_lower(text[at + 1]) != 'x') continue;
    size_t digits = 0;
    while (at + 2 + digits < text.size() && hex_digit_value(text[at + 2 + digits]) >= 0) ++digits;
    if (digits >= kEvmKeyHexDigits) return true;
  }
  return false;
}

// "<bot id>:<secret>", the bot id in digits.
bool holds_bot_token(std::string_view text) {
  for (size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    if (colon == 0 || !is_ascii_digit(text[colon - 1])) continue;
    size_t run = 0;
    while (colon + 1 + run < text.size() && is_token_character(text[colon + 1 + run])) ++run;
    if (run >= kBotTokenSecretMin) return true;
  }
  return false;
}

// A key of the service: `prefix` and a character of a key right after it. The prefix alone, as the
// hints show it ("vmr agent login velmor_sk_..."), is none.
bool holds_prefixed_key(std::string_view text, std::string_view prefix) {
  for (size_t at = text.find(prefix); at != std::string_view::npos;
       at = text.find(prefix, at + 1)) {
    const size_t end = at + prefix.size();
    if (end < text.size() && is_token_character(text[end])) return true;
  }
  return false;
}

bool holds_api_key(std::string_view text) {
  if (holds_prefixed_key(text, kApiKeyPrefix)) return true;
  const std::string configured = setting_value(Setting::ApiKeyPrefix);
  return configured.size() >= kApiKeyPrefixMin && holds_prefixed_key(text, configured);
}

}  // namespace

bool holds_key_bytes(std::string_view text) {
  constexpr std::string_view kBetween = "[](){},; \t\r\n";
  size_t run = 0;
  for (size_t i = 0; i < text.size();) {
    if (!is_ascii_digit(text[i])) {
      if (kBetween.find(text[i]) == std::string_view::npos) run = 0;
      ++i;
      continue;
    }
    const size_t start = i;
    unsigned n = 0;
    for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
      if (i - start < 4) n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    run = i - start <= 3 && n <= 255 ? run + 1 : 0;
    if (run >= kKeyBytesMin) return true;
  }
  return false;
}

bool holds_recovery_phrase(std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size();) {
    if (!is_ascii_letter(text[i])) {
      ++i;
      continue;
    }
    std::string word;
    for (; i < text.size() && is_ascii_letter(text[i]); ++i) word += ascii_lower(text[i]);
    if (std::binary_search(kBip39English.begin(), kBip39English.end(), word)) {
      if (++run >= kRecoveryWordsMin) return true;
    } else {
      run = 0;
    }
  }
  return false;
}

bool holds_key(std::string_view text) {
  return holds_base58_key_pair(text) || holds_evm_key(text) || holds_api_key(text) ||
         holds_bot_token(text) || holds_key_bytes(text) || holds_recovery_phrase(text);
}

}  // namespace vmr

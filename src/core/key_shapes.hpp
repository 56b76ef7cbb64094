// The shapes in which a secret key is written, so that text the program shows back (a word it
// refuses, an address) or hands on (a child's environment) can be told to hold one.
#pragma once

#include <cstddef>
#include <string_view>

namespace vmr {

// A run of at least this many numbers from 0 to 255 is a key or a seed written as bytes.
inline constexpr size_t kKeyBytesMin = 32;
// At least this many BIP-39 words in a row are a recovery phrase.
inline constexpr size_t kRecoveryWordsMin = 12;

// A key or a seed written as bytes anywhere in the text (a key pair file's array, a list, or one
// inside compiler flags): kKeyBytesMin or more numbers in a row, each from 0 to 255, with only
// brackets, commas, semicolons and blanks between them.
bool holds_key_bytes(std::string_view text);

// A recovery phrase: kRecoveryWordsMin or more words of the BIP-39 list in a row, in any letter
// case, whatever stands between them but letters ("abandon,ability", "1.abandon 2.ability",
// "abandon+ability").
bool holds_recovery_phrase(std::string_view text);

// Whether `text` holds a secret key anywhere in it: a run of base58 text that stands for 64 bytes
// (a key pair), or for more with 20 or more different characters (a key pair with other base58
// characters stuck to it), "0x" and 64 or more
// hexadecimal digits (an EVM key), a service API key (its prefix, "velmor_sk_" or
// VELMOR_API_KEY_PREFIX, and a letter, digit, '-' or '_' after it), a Telegram bot token (digits,
// ':' and 35 or more letters, digits, '-' and
// '_'), key bytes (holds_key_bytes) or a recovery phrase (holds_recovery_phrase).
bool holds_key(std::string_view text);

}  // namespace vmr

// Public keys, signatures and their base58 text (the Bitcoin alphabet). Nothing here allocates
// except base58_encode, which works on byte strings of any length.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// A 32-byte Ed25519 public key or program-derived address. The all-zero key means "no key" in
// several on-chain layouts.
struct Pubkey {
  std::array<uint8_t, 32> bytes{};
  friend bool operator==(const Pubkey&, const Pubkey&) = default;
  friend auto operator<=>(const Pubkey&, const Pubkey&) = default;
};

// A 64-byte Ed25519 signature.
struct Signature {
  std::array<uint8_t, 64> bytes{};
  friend bool operator==(const Signature&, const Signature&) = default;
};

inline constexpr size_t kPubkeyBase58Max = 44;
inline constexpr size_t kSignatureBase58Max = 88;

// Accepts exactly the canonical base58 text of 32 bytes (1 to 44 characters, no trimming).
// Errors: InvalidLength, InvalidCharacter, Overflow, InvalidEncoding (first failure in text order).
Result<Pubkey> pubkey_from_base58(std::string_view text);
// The same for a 64-byte signature (1 to 88 characters).
Result<Signature> signature_from_base58(std::string_view text);

// Writes the text at the end of `buf`; the returned view points into `buf`.
std::string_view pubkey_to_base58(const Pubkey& key, std::array<char, kPubkeyBase58Max>& buf);

// `buf_len` must be at least 88. The returned view points into `buf`.
std::string_view signature_to_base58(const Signature& sig, char* buf, size_t buf_len);

// A key's base58 text held by value, for records that are copied as bytes (a listing's spooled
// rows keep their account's address as the reply wrote it, rather than encode it again).
struct PubkeyText {
  std::array<char, kPubkeyBase58Max> chars{};
  uint8_t size = 0;

  std::string_view view() const { return {chars.data(), size}; }
  friend bool operator==(const PubkeyText&, const PubkeyText&) = default;
};

// The text of `key`.
PubkeyText pubkey_text(const Pubkey& key);
// `text` itself: a key's text, at most kPubkeyBase58Max characters (the rest is cut).
PubkeyText pubkey_text(std::string_view text);

bool pubkey_equal(const Pubkey& a, const Pubkey& b);
bool is_zero_pubkey(const Pubkey& key);

// Owned-text conveniences over the routines above.
std::string to_base58(const Pubkey& key);
std::string to_base58(const Signature& sig);
// The key's base58, or `placeholder` where it cannot be written: reports that print a key inside
// a line would rather show a marker than leave the column empty.
std::string to_base58_or(const Pubkey& key, std::string_view placeholder);

// The first `chars` characters of the key's base58 text, the short form that lists and labels
// print (a key's text is at least 32 characters, so the prefix is whole up to 32).
std::string_view pubkey_prefix(const Pubkey& key, std::array<char, kPubkeyBase58Max>& buf,
                               size_t chars);

// Base58 of an arbitrary byte string (getProgramAccounts memcmp bytes, raw values).
std::string base58_encode(std::span<const uint8_t> bytes);

// How many bytes the base58 text `text` stands for (each leading "1" one zero byte); 0 when it
// is empty or holds a character outside the alphabet.
size_t base58_byte_count(std::string_view text);

// Whether `c` is a character of the base58 alphabet.
bool is_base58_character(char c);

}  // namespace vmr

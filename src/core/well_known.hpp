// Addresses of the Solana platform's public programs, sysvars and the wrapped-SOL mint, decoded
// from their base58 text at compile time so that builders and derivations never parse them.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base58.hpp"

namespace vmr {

// Decodes the canonical base58 text of a 32-byte key at compile time. Text that is not such a key
// (a character outside the alphabet, a value above 2^256) makes the constant ill-formed.
consteval Pubkey pubkey_literal(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  Pubkey key{};
  for (char c : text) {
    size_t digit = kAlphabet.find(c);
    if (digit == std::string_view::npos) throw "character outside the base58 alphabet";
    uint32_t carry = static_cast<uint32_t>(digit);
    for (size_t i = 32; i-- > 0;) {
      carry += static_cast<uint32_t>(key.bytes[i]) * 58;
      key.bytes[i] = static_cast<uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    if (carry != 0) throw "value does not fit 32 bytes";
  }
  return key;
}

inline constexpr Pubkey kSystemProgramId = pubkey_literal("11111111111111111111111111111111");
inline constexpr Pubkey kTokenProgramId =
    pubkey_literal("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
inline constexpr Pubkey kToken2022ProgramId =
    pubkey_literal("TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb");
inline constexpr Pubkey kAssociatedTokenProgramId =
    pubkey_literal("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
inline constexpr Pubkey kComputeBudgetProgramId =
    pubkey_literal("ComputeBudget111111111111111111111111111111");
inline constexpr Pubkey kSlotHashesSysvarId =
    pubkey_literal("SysvarS1otHashes111111111111111111111111111");
inline constexpr Pubkey kRentSysvarId =
    pubkey_literal("SysvarRent111111111111111111111111111111111");
// The SPL Token native mint: token accounts of this mint hold lamports as their balance.
inline constexpr Pubkey kWrappedSolMint =
    pubkey_literal("So11111111111111111111111111111111111111112");

}  // namespace vmr

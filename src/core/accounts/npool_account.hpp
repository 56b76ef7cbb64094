// The N-token pool account ("NPOOLSWA", 2,048 bytes, 2 to 8 tokens) and its decoded record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kNPoolMagic = "NPOOLSWA";
inline constexpr size_t kNPoolAccountSize = 2048;
inline constexpr size_t kNPoolMaxTokens = 8;
// getProgramAccounts filters of an N-token pool listing: dataSize, then memcmp of the magic.
inline constexpr uint64_t kNPoolListDataSize = kNPoolAccountSize;
inline constexpr size_t kNPoolListMagicOffset = 0;

struct NPoolAccount {
  std::array<uint8_t, 8> discriminator{};
  Pubkey authority;
  uint8_t n_tokens = 0;  // raw byte; index the arrays through npool_token_count
  bool paused = false;
  uint8_t bump = 0;
  std::array<uint8_t, 5> pad_43{};
  uint64_t amp = 0;  // above 1: stable
  uint64_t fee_bps = 0;
  uint64_t admin_fee = 0;
  uint64_t lp_supply = 0;
  std::array<Pubkey, kNPoolMaxTokens> mints{};   // entries at n_tokens and above unused
  std::array<Pubkey, kNPoolMaxTokens> vaults{};  // same order as mints
  Pubkey lp_mint;                                // all zero while the pool's setup is incomplete
  std::array<uint64_t, kNPoolMaxTokens> balances{};
  std::array<uint8_t, 1192> tail_688{};  // the program's own; no client reads it
};

// Decodes bytes 0..1,879 of data of at least 2,048 bytes.
// Errors: InvalidDataSize (shorter than 2,048), InvalidDiscriminator.
Result<NPoolAccount> parse_npool_account(std::span<const uint8_t> data);

// n_tokens clamped to 8: the number of entries of mints, vaults and balances that may be indexed.
size_t npool_token_count(const NPoolAccount& pool);

}  // namespace vmr

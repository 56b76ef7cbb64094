// What the read-only pool views (show, find, quote, list) share: a mint as the views name it (its
// base58 text, its known-token entry when there is one, its decimals, 9 for an unknown mint) and
// the conversion of raw units into whole tokens (core's human_amount). The views read their pool
// with read_pool and kViewPoolRead (pool_read.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/decimal_amount.hpp"
#include "core/error.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc.hpp"

namespace vmr {

// Decimals the views assume for a mint that is not a known token.
inline constexpr uint8_t kUnknownMintDecimals = 9;

struct MintView {
  std::string text;                 // base58
  std::optional<KnownToken> known;  // the known-token entry of the mint, when there is one
  uint8_t decimals = kUnknownMintDecimals;
};

MintView view_mint(const Pubkey& mint);

// A fee or limit in basis points as a percentage (100 bps = 1%).
inline double percent_of_bps(uint64_t bps) { return static_cast<double>(bps) / 100.0; }

}  // namespace vmr

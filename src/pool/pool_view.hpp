// What the read-only pool views (show, find, quote, list) share: the read of one pool account with
// its messages, a mint as the views name it (its base58 text, its known-token entry when there is
// one, its decimals, 9 for an unknown mint) and the conversion of raw units into whole tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc.hpp"

namespace vmr {

// Reads the data of the account at `address` (read_pool_account), `text` being the address as the
// user wrote it. Failures: "Error fetching pool: error.<Name>\n" and RpcError when the read fails,
// the owner refusal of read_pool_account, "Pool not found: <text>\n" and AccountNotFound when no
// account lives there.
Result<std::vector<uint8_t>> fetch_view_pool_data(const RpcClient& client, const Pubkey& program_id,
                                                  const Pubkey& address, std::string_view text);

// fetch_view_pool_data, then decodes the data as a two-token pool. Failure beyond that read:
// "Error parsing pool data: error.<Name>\n", InvalidArgument.
Result<PoolAccount> fetch_view_pool(const RpcClient& client, const Pubkey& program_id,
                                    const Pubkey& address, std::string_view text);

// Decimals the views assume for a mint that is not a known token.
inline constexpr uint8_t kUnknownMintDecimals = 9;

struct MintView {
  std::string text;                 // base58
  std::optional<KnownToken> known;  // the known-token entry of the mint, when there is one
  uint8_t decimals = kUnknownMintDecimals;
};

MintView view_mint(const Pubkey& mint);

// raw / 10^decimals in double precision.
double human_amount(uint64_t raw, uint8_t decimals);

}  // namespace vmr

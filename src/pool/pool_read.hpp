// How the pool subcommands read one pool: core's account read (core/account_read.hpp) with the
// pool's own words, then the pool decoded and, for the trades, a paused pool refused. The views,
// the sending subcommands and the families that trade on a pool all go through these steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/account_read.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"
#include "pool/printers.hpp"

namespace vmr {

// A pool read's words, and whether a paused pool is refused ("Error: Pool is paused by
// admin\n", InvalidArgument). "{account}" in `not_found` is the pool as the command names it.
// Words alone convert: a pool as it is.
struct PoolReadWording : AccountReadWording {
  constexpr PoolReadWording(const AccountReadWording& words, bool refuse = false)  // NOLINT
      : AccountReadWording(words), refuse_paused(refuse) {}
  bool refuse_paused = false;
};

// The read-only views (show, quote, stats, candles).
inline constexpr AccountReadWording kViewPoolRead{
    .fetch_failed = kErrorFetchingPoolLine,
    .fetch_failed_result = Error::RpcError,
    .not_found = kPoolNotFoundLine,
    .not_found_result = Error::AccountNotFound,
    .invalid = kErrorParsingPoolDataLine,
};

// The two-token trades (swap, add-liquidity, remove-liquidity): a paused pool is refused.
inline constexpr PoolReadWording kTradePoolRead{
    AccountReadWording{
        .fetch_failed = kErrorFetchPoolFailedLine,
        .fetch_failed_result = Error::InvalidArgument,
        .not_found = "Error: Pool not found at {account}\n",
        .not_found_result = Error::InvalidArgument,
        .invalid = "Error: Invalid pool data - not an Velmor pool\n",
    },
    true,
};

// The authority's subcommands, flash loans, routes and migration swaps: a pool as it is.
inline constexpr AccountReadWording kPlainPoolRead{
    .fetch_failed = kErrorFetchPoolFailedLine,
    .fetch_failed_result = Error::InvalidArgument,
    .not_found = kErrorPoolNotFoundLine,
    .not_found_result = Error::InvalidArgument,
    .invalid = kErrorInvalidPoolDataLine,
};

// Single-sided deposits and the N-token subcommands, which read raw data (`invalid` is the
// subcommand's line for data that is too short).
inline constexpr AccountReadWording kRawPoolRead{
    .fetch_failed = "Error: Failed to fetch pool account\n",
    .fetch_failed_result = Error::InvalidArgument,
    .not_found = "Error: Pool account not found\n",
    .not_found_result = Error::InvalidArgument,
    .invalid = {},
};

// read_program_account_data (`pool_text` fills "{account}"), then decodes the data as a
// two-token pool (`wording.invalid` when it is not one) and, with `wording.refuse_paused`,
// refuses a paused pool.
Result<PoolAccount> read_pool(const RpcClient& client, const Pubkey& program_id,
                              const Pubkey& address, std::string_view pool_text,
                              const PoolReadWording& wording);

}  // namespace vmr

// How the pool subcommands read one pool account of the protocol program: from its owner only,
// with a failed read ending the command as a network failure whenever it was one, and with the
// messages of each failure given as data (PoolReadWording), so that every pool reader, the views
// and the sending subcommands alike, goes through the same steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"
#include "pool/printers.hpp"

namespace vmr {

// How a subcommand words the failures of its pool read. Texts are whole lines; "{error}" is
// replaced by "error." and the error's name, "{pool}" by the pool as the command names it.
struct PoolReadWording {
  std::string_view fetch_failed;  // the read failed ...
  Error fetch_failed_result;      // ... and gives this, unless it was a network failure
  std::string_view not_found;     // no account lives at the address
  Error not_found_result;
  // Data that is not what the subcommand reads (not a pool; shorter than it needs), always
  // InvalidArgument; "{error}" is the decoder's error.
  std::string_view invalid;
  bool refuse_paused = false;  // a paused pool: "Error: Pool is paused by admin\n", InvalidArgument
};

// The read-only views (show, quote, stats, candles).
inline constexpr PoolReadWording kViewPoolRead{
    .fetch_failed = kErrorFetchingPoolLine,
    .fetch_failed_result = Error::RpcError,
    .not_found = kPoolNotFoundLine,
    .not_found_result = Error::AccountNotFound,
    .invalid = kErrorParsingPoolDataLine,
};

// The two-token trades (swap, add-liquidity, remove-liquidity): a paused pool is refused.
inline constexpr PoolReadWording kTradePoolRead{
    .fetch_failed = kErrorFetchPoolFailedLine,
    .fetch_failed_result = Error::InvalidArgument,
    .not_found = "Error: Pool not found at {pool}\n",
    .not_found_result = Error::InvalidArgument,
    .invalid = "Error: Invalid pool data - not an Velmor pool\n",
    .refuse_paused = true,
};

// The authority's subcommands, flash loans, routes and migration swaps: a pool as it is.
inline constexpr PoolReadWording kPlainPoolRead{
    .fetch_failed = kErrorFetchPoolFailedLine,
    .fetch_failed_result = Error::InvalidArgument,
    .not_found = kErrorPoolNotFoundLine,
    .not_found_result = Error::InvalidArgument,
    .invalid = kErrorInvalidPoolDataLine,
};

// Single-sided deposits and the N-token subcommands, which read raw data (`invalid` is the
// subcommand's line for data that is too short).
inline constexpr PoolReadWording kRawPoolRead{
    .fetch_failed = "Error: Failed to fetch pool account\n",
    .fetch_failed_result = Error::InvalidArgument,
    .not_found = "Error: Pool account not found\n",
    .not_found_result = Error::InvalidArgument,
    .invalid = {},
};

// Reads the account at `address` with commitment "confirmed" as an account of the program
// `program_id` (the one in use). Nothing, and nothing printed, when no account lives there.
// Failures:
//   another owner -> "Error: Account <address> is not owned by the program <id>\n",
//                    InvalidAccountData;
//   any other     -> `wording.fetch_failed`, then
//                    read_failure_error(read's error, `wording.fetch_failed_result`).
Result<std::optional<AccountInfo>> read_pool_account(const RpcClient& client,
                                                     const Pubkey& program_id,
                                                     const Pubkey& address,
                                                     const PoolReadWording& wording);

// read_pool_account, then the data of the account, which must exist (`wording.not_found`) and
// hold at least `min_size` bytes (`wording.invalid`). `pool_text` fills "{pool}".
Result<std::vector<uint8_t>> read_pool_data(const RpcClient& client, const Pubkey& program_id,
                                            const Pubkey& address, std::string_view pool_text,
                                            const PoolReadWording& wording, size_t min_size = 0);

// read_pool_data, then decodes the data as a two-token pool (`wording.invalid` when it is not
// one) and, with `wording.refuse_paused`, refuses a paused pool.
Result<PoolAccount> read_pool(const RpcClient& client, const Pubkey& program_id,
                              const Pubkey& address, std::string_view pool_text,
                              const PoolReadWording& wording);

}  // namespace vmr

// Steps shared by the sending subcommands that stand outside the common frame (flash loans,
// multi-hop routes, migration swaps): their pool read, which takes a pool as it is (no paused
// check) with its own messages, and their always-present priority fee. The common frame's steps
// are in tx_frame.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "pool/args.hpp"

namespace vmr {

// Reads and decodes the two-token pool at `pool`. Messages: "Error: Failed to fetch pool:
// error.<Name>\n" for an RPC failure, `not_found_line` (a whole line) when no account lives there,
// "Error: Invalid pool data\n" when the data is not a pool. Every failure gives InvalidArgument.
Result<PoolAccount> fetch_unchecked_pool(const RpcClient& client, const Pubkey& pool,
                                         std::string_view not_found_line);

// The `--priority-fee` of a multi-hop route or a migration swap, read as an unsigned 32-bit
// decimal: these transactions always carry the compute-budget instructions, so a value that is
// absent, not a number or above 4294967295 is a price of 0.
uint64_t scan_always_priority_fee(const ScannedOptions& scanned);

}  // namespace vmr

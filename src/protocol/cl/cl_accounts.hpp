// What the `cl` subcommands derive and read besides the pool session (pool/pool_session.hpp): the
// pool's CL state, the signer's token accounts of the pool's two mints, and how a pool read is
// worded. Each step prints its own failure and gives InvalidArgument, unless it says otherwise.
#pragma once

#include "core/account_read.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"

namespace vmr {

// Every `cl` pool read: "Error fetching pool: error.<Name>\n" (RpcError, or the network failure
// itself), "Error: Pool not found\n", "Error: Invalid pool data\n".
inline constexpr AccountReadWording kClPoolRead{kErrorFetchingPoolLine, Error::RpcError,
                                                kErrorPoolNotFoundLine, Error::InvalidArgument,
                                                kErrorInvalidPoolDataLine};

// The pool's CL state address: "Error: Failed to derive CL state PDA\n".
Result<Pubkey> derive_cl_state(const Pubkey& program_id, const Pubkey& pool);

// The user's SPL Token accounts of the pool's mint0 and mint1: "Error: Failed to derive token0
// ATA\n", "Error: Failed to derive token1 ATA\n".
Result<UserTokenAccounts> derive_cl_user_tokens(const Pubkey& user, const PoolAccount& pool);

}  // namespace vmr

// How the pool subcommands read one account of the protocol program: from its owner only, and
// with a failed read ending the command as a network failure whenever it was one, whatever error
// the subcommand's step gives for other failures. Every pool reader goes through here, so the
// rules hold alike for show, the sending frames, the administration frame and the rest.
#pragma once

#include <optional>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"

namespace vmr {

// Reads the account at `address` with commitment "confirmed" as an account of the program
// `program_id` (the one in use). Nothing, and nothing printed, when no account lives there.
// Failures:
//   another owner -> "Error: Account <address> is not owned by the program <id>\n",
//                    InvalidAccountData;
//   any other     -> `print_read_failed` with the read's error, then
//                    read_failure_error(read's error, `step_error`).
Result<std::optional<AccountInfo>> read_pool_account(const RpcClient& client,
                                                     const Pubkey& program_id,
                                                     const Pubkey& address,
                                                     void (*print_read_failed)(Error),
                                                     Error step_error);

}  // namespace vmr

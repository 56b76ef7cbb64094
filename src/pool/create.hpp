// `vmr pool create`: a two-token pool, optionally over two new mints funded to the caller, set up
// in a fixed sequence of transactions, each waiting until the previous one is visible.
#pragma once

#include "core/command.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"
#include "core/signer.hpp"

namespace vmr {

// The words after "create": two mints, or --new-tokens, and the options of its usage text.
CommandResult pool_create(const Context& ctx, Args words);

// Sends a two-token pool's createpool instruction alone (payer signs, compute-unit limit 200000).
// A pre-flight that fails because the node has not caught up with the previous transaction is
// retried after 2000 ms: a failure of kind `simulation` up to 8 times, one of kind
// `preflight_program` up to 2 times, each retry announced as "  pre-flight raced (RPC lag) —
// retry <k>/8 after wait...\n". Any other outcome is returned at once.
SendResult send_create_pool_with_retries(const RpcClient& client, const Instruction& create_pool,
                                         const Signer& payer);

}  // namespace vmr

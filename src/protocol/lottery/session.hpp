// What every sending lottery subcommand shares: the configuration, the signer named by "-k" or
// "--keypair" among its words (else the configured one), the RPC client, the reads of a lottery
// and of its pool, and the send with the family's options and outcome lines.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/accounts/lottery_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/command.hpp"
#include "core/config.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "core/signer.hpp"

namespace vmr {

struct LotterySession {
  Config config;
  RpcClient client;
  Signer signer;
};

// Loads the configuration and the signer. No keypair anywhere: "Error: No keypair specified. Set
// VELMOR_KEYPAIR environment variable.\n", InvalidArgument. A file that does not load: "Failed to
// load keypair from: <path>\n", FileNotFound. A load_config error is given unchanged.
Result<LotterySession> open_lottery_session(Args words);

// Reads and decodes the lottery. Failures: the read "Error fetching lottery: error.<Name>\n"
// (RpcError, or the read's network error); no account "Lottery not found.\n" (AccountNotFound);
// another owner "Error: Account ... is not owned by the program ...\n" (InvalidAccountData); not
// a lottery "Invalid lottery account.\n" (InvalidArgument).
Result<LotteryAccount> read_lottery(const LotterySession& session, const Pubkey& lottery);

// Reads the pool (commitment "confirmed") and decodes it. When it cannot be read, is absent or is
// no pool, calls `print_missing` and gives AccountNotFound, or the read's network error when the
// node could not be asked; an account of another owner is reported first and gives
// InvalidAccountData.
Result<PoolAccount> read_lottery_pool(const LotterySession& session, const Pubkey& pool,
                                      void (*print_missing)());

// The rent-exempt minimum of `size` bytes; a failed read prints "Error: could not read the
// rent-exempt minimum.\n" and gives RpcError.
Result<uint64_t> lottery_rent(const LotterySession& session, uint64_t size);

// Sends with the family's options (no priority fee, 200000 compute units, 30 s confirmation,
// three attempts, never only simulated), the session's signer paying and signing first, then
// `extra_signers`. Confirmed: "\nTransaction sent: <signature>\n", then `on_confirmed` prints
// its lines, success. Sent without confirmation: the same first line, ConfirmationTimeout.
// Failed: "Transaction failed: <message>\n", TransactionFailed (RpcError when the node could not
// be asked).
CommandResult send_lottery_transaction(const LotterySession& session,
                                       std::span<const Instruction> instructions,
                                       std::span<const Signer> extra_signers,
                                       const std::function<void()>& on_confirmed);

}  // namespace vmr

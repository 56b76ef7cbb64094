// The opening of the lottery subcommands that send: core's session (core/send_session.hpp: the
// configuration, the signer, the RPC client, the program id), with the signer the subcommand's
// "-k" or "--keypair" names (else the configured one), and for enter, draw and claim the lottery
// they name, read with that session's client. Then what they share: the
// pool read, the rent of the accounts they create, and the send with the family's outcome lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/accounts/lottery_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/command.hpp"
#include "core/instruction.hpp"
#include "core/send_session.hpp"
#include "core/signer.hpp"

namespace vmr {

// The family words its signer's failures its own way, and a keypair file that does not load is
// FileNotFound.
inline constexpr SignerWording kLotterySignerWording{
    .no_keypair = "Error: No keypair specified. Set VELMOR_KEYPAIR environment variable.\n",
    .load_failed = "Failed to load keypair from: {path}\n",
    .load_failed_result = Error::FileNotFound,
    .print_wallet = false,
};

// Core's session with the keypair file `keypair_path` (none: the configured one):
// kLotterySignerWording, no priority fee, never only simulated (the family has no --dry-run).
Result<SendSession> open_lottery_send_session(const Context& ctx,
                                              std::optional<std::string_view> keypair_path);

// A session and the lottery its subcommand names.
struct LotterySession {
  SendSession session;
  Pubkey address;
  LotteryAccount lottery;
};

// open_lottery_send_session, then read_lottery of `lottery`.
Result<LotterySession> open_lottery_session(const Context& ctx,
                                            std::optional<std::string_view> keypair_path,
                                            const Pubkey& lottery);

// Reads and decodes the lottery. Failures: the read "Error fetching lottery: error.<Name>\n"
// (RpcError, or the read's network error); no account "Lottery not found.\n" (AccountNotFound);
// another owner "Error: Account ... is not owned by the program ...\n" (InvalidAccountData); not
// a lottery "Invalid lottery account.\n" (InvalidArgument).
Result<LotteryAccount> read_lottery(const SendSession& session, const Pubkey& lottery);

// Reads the pool (commitment "confirmed") and decodes it. When it cannot be read, is absent or is
// no pool, prints `missing_line` and gives AccountNotFound, or the read's network error when the
// node could not be asked; an account of another owner is reported first and gives
// InvalidAccountData.
Result<PoolAccount> read_lottery_pool(const SendSession& session, const Pubkey& pool,
                                      std::string_view missing_line);

// The rent-exempt minimum of `size` bytes; a failed read prints "Error: could not read the
// rent-exempt minimum.\n" and gives RpcError.
Result<uint64_t> lottery_rent(const SendSession& session, uint64_t size);

// Sends in the session with 200000 compute units, `co_signers` signing after the session's signer
// (the accounts the transaction creates). Confirmed: "\nTransaction sent: <signature>\n", then
// `on_confirmed` prints its lines, success. Sent without confirmation: the same first line,
// ConfirmationTimeout. Failed: "Transaction failed: <message>\n", TransactionFailed (RpcError
// when the node could not be asked).
CommandResult send_lottery_transaction(const SendSession& session,
                                       std::span<const Instruction> instructions,
                                       std::span<const Signer> co_signers,
                                       const std::function<void()>& on_confirmed);

}  // namespace vmr

// What every migrate subcommand does alike: the signer's wordings, the read of a migration pool
// with the subcommand's messages, the address and amount arguments, and the outcome report of a
// send. Sending subcommands open core's session (core/send_session.hpp); those that act on a pool
// they read first open a MigrationSession.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/account_read.hpp"
#include "core/accounts/migration_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/numbers.hpp"
#include "core/rpc.hpp"
#include "core/send_session.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"

namespace vmr {

// "--split a,b,c" and "--ref-decay a,b,c": whether `text` is one to three 8-bit numbers separated
// by commas (a StrictNumber's `accepts`, so that a part that does not read is refused by name).
bool reads_as_byte_triple(std::string_view text);

// The parts of a text that reads_as_byte_triple accepts, in order; parts not given keep their
// value.
void read_byte_triple(std::string_view text, std::array<uint8_t, 3>& parts);

// Every migrate transaction asks for this many compute units (they reach the chain only with a
// priority fee, which the family never sets).
inline constexpr uint32_t kComputeUnitsMigrate = 200'000;

// The signer's failures in the family's words: most subcommands name the flag; pause, unpause,
// the authority hand-over and the referral links do not.
inline constexpr SignerWording kMigrateSignerWording{
    .no_keypair = "No keypair specified. Use --keypair <path>\n",
    .load_failed = "Error loading keypair: {error}\n",
};
inline constexpr SignerWording kMigratePlainSignerWording{
    .no_keypair = "No keypair specified.\n",
    .load_failed = "Error loading keypair: {error}\n",
};

// The pool read of deposit, swap, claim, close and ref-claim.
inline constexpr AccountReadWording kMigrationPoolRead{
    .fetch_failed = kErrorFetchingPoolLine,
    .fetch_failed_result = Error::RpcError,
    .not_found = kPoolNotFoundLine,
    .not_found_result = Error::AccountNotFound,
    .invalid = "Error parsing pool: {error}\n",
};

// Reads the migration pool at `pool` ("confirmed") from the program `program_id` and decodes it.
// Failures, each after `wording`'s line: the read's (RpcError, or the network error itself; an
// account of another owner is refused with InvalidAccountData), `wording.not_found_result`,
// InvalidArgument for data that does not decode.
Result<MigrationPool> read_migration_pool(const RpcClient& client, const Pubkey& program_id,
                                          const Pubkey& pool, std::string_view pool_text,
                                          const AccountReadWording& wording);

// A sending subcommand's session, the migration pool it acts on and its amount word, if any.
struct MigrationSession {
  SendSession session;
  Pubkey pool_address;
  MigrationPool pool;
  uint64_t amount = 0;
};

// open_send_session with `signer`, then the pool word ("Invalid pool address:
// <text>\n") and the amount word when given (parse_migrate_amount), both decoded before any
// account is read, then read_migration_pool with kMigrationPoolRead.
Result<MigrationSession> open_migration_session(
    const Context& ctx, const SendFlags& flags, std::string_view pool_text,
    std::optional<std::string_view> amount_text = std::nullopt,
    const SignerWording& signer = kMigrateSignerWording);

// A raw token amount: an unsigned decimal that fits 64 bits. Failure: "Invalid amount: <text>\n",
// InvalidArgument.
Result<uint64_t> parse_migrate_amount(std::string_view text);

// How a subcommand words a failed send.
enum class SendFailureWords : uint8_t {
  TransactionFailed,  // "Transaction failed: <message>\n"
  Failed,             // "Failed: <message>\n"
};

// Sends `instructions` in the session (kComputeUnitsMigrate) and reports the outcome in the
// family's words: confirmed prints `success_text` + the signature + "\n" and succeeds; a
// simulation prints its outcome; a failure prints the message in `failure_words` and gives
// TransactionFailed (RpcError when the node could not be asked); a transaction sent but not
// confirmed prints "Transaction sent but not confirmed: <signature>\n" and gives
// ConfirmationTimeout, never success.
CommandResult send_migrate_transaction(const SendSession& session,
                                       std::span<const Instruction> instructions,
                                       std::string_view success_text,
                                       SendFailureWords failure_words);

}  // namespace vmr

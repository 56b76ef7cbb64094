// What every migrate subcommand does alike: the option table entries, the key pair of a sending
// subcommand, the read of a migration pool with the subcommand's messages, and the address and
// amount arguments.
#pragma once

#include <optional>
#include <string_view>

#include "core/accounts/migration_account.hpp"
#include "core/base58.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "pool/args.hpp"

namespace vmr {

inline constexpr OptionSpec kMigrateKeypairOption{"--keypair", OptionKind::Value};

// Which words a subcommand prints when neither `--keypair` nor the configuration names a file.
enum class NoKeypairWords : uint8_t {
  UseFlag,  // "No keypair specified. Use --keypair <path>\n"
  Plain,    // "No keypair specified.\n"
};

// The signer of a sending subcommand: the `--keypair` file, else the configuration's. Failures
// (each InvalidArgument): no file named (`words` says the line), or a file that does not load
// ("Error loading keypair: error.<Name>\n", after the loader's own line for an open failure).
Result<Keypair> load_migrate_signer(std::optional<std::string_view> keypair_option,
                                    const Config& config, NoKeypairWords words);

// How a subcommand words the failures of a pool read.
struct PoolReadWords {
  void (*read_failed)(Error);           // the read did not complete
  void (*not_found)(std::string_view);  // no account at the address (the address as given)
  void (*parse_failed)(Error);          // the data is not a migration pool
};

// Reads the migration pool at `pool` ("confirmed") from the program `program_id` and decodes it.
// Failures: the read's (RpcError, or the network error itself; an account of another owner is
// refused with InvalidAccountData), AccountNotFound, InvalidArgument for data that does not decode.
Result<MigrationPool> read_migration_pool(const RpcClient& client, const Pubkey& program_id,
                                          const Pubkey& pool, std::string_view pool_text,
                                          const PoolReadWords& words);

// A raw token amount: an unsigned decimal that fits 64 bits. Failure: "Invalid amount: <text>\n",
// InvalidArgument.
Result<uint64_t> parse_migrate_amount(std::string_view text);

// An address argument; `print_invalid` words the refusal, InvalidArgument.
Result<Pubkey> parse_migrate_address(std::string_view text,
                                     void (*print_invalid)(std::string_view));

// How a subcommand words a failed send.
enum class SendFailureWords : uint8_t {
  TransactionFailed,  // "Transaction failed: <message>\n"
  Failed,             // "Failed: <message>\n"
};

// Sends `instructions` with the signer as fee payer and only signer (compute-unit limit 200000,
// no priority fee, 30 s confirmation, three attempts, pre-flight on) and reports the outcome:
// confirmed prints `success_text` + the signature + "\n" and succeeds; a failure prints the
// message in `failure_words` and gives TransactionFailed (RpcError when the node could not be
// asked); a transaction sent but not confirmed gives ConfirmationTimeout, never success.
CommandResult send_migrate_transaction(const Config& config, const Keypair& signer,
                                       std::span<const Instruction> instructions,
                                       std::string_view success_text,
                                       SendFailureWords failure_words);

}  // namespace vmr

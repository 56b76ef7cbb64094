// The common frame of a pool subcommand that changes the chain: check the words, decode the pool
// and the amounts, scan the options, load the configuration and the signer, read and check the
// pool, send, report and suggest next steps. Each step prints the frame's message for its
// failure and returns the frame's result, so that every sending subcommand fails alike; a
// subcommand whose messages differ passes its own (SignerMessages) or uses the smaller steps.
//
// Results: MissingArgument (too few words), InvalidAddress (pool address), InvalidArgument (a
// number, and every failure between loading the configuration and sending), ZeroAmount, a
// load_config error unchanged, and the send engine's error from send_result_to_error. Pool reads
// go through read_pool_account: a network failure keeps its own error and an account of another
// owner gives InvalidAccountData.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"

namespace vmr {

// Compute-unit limit of each sending subcommand. It reaches the chain only together with a
// priority fee (the send engine then prepends the compute-budget instructions).
inline constexpr uint32_t kComputeUnitsSwap = 200'000;
inline constexpr uint32_t kComputeUnitsLiquidity = 250'000;  // add, remove, single-sided
inline constexpr uint32_t kComputeUnitsAdmin = 100'000;      // fee, pause, amp, authority, safety
inline constexpr uint32_t kComputeUnitsWithdrawFee = 150'000;
inline constexpr uint32_t kComputeUnitsFlashLoan = 200'000;
inline constexpr uint32_t kComputeUnitsMultihop = 300'000;
inline constexpr uint32_t kComputeUnitsMigration = 100'000;
inline constexpr uint32_t kComputeUnitsCreateN = 200'000;
inline constexpr uint32_t kComputeUnitsSwapN = 300'000;
inline constexpr uint32_t kComputeUnitsLiquidityN = 400'000;

// The options every sending subcommand shares; each subcommand lists the ones it accepts in its
// own option table (`-k` only where kKeypairOrKOption is used).
inline constexpr OptionSpec kKeypairOption{"--keypair", OptionKind::Value};
inline constexpr OptionSpec kKeypairOrKOption{"--keypair", OptionKind::Value, "-k"};
inline constexpr OptionSpec kPriorityFeeOption{"--priority-fee", OptionKind::Value};
inline constexpr OptionSpec kDryRunOption{"--dry-run", OptionKind::Flag};

// The shared options after a scan. Views into the scanned words.
struct FrameOptions {
  std::optional<std::string_view> keypair_path;  // `--keypair` (or `-k`), the last one given
  std::optional<uint64_t> priority_fee;          // micro-lamports per CU; absent when not a number
  bool dry_run = false;                          // simulate only, send nothing
};

// Reads the shared options out of `scanned` (options missing from the scan's table stay unset).
FrameOptions frame_options(const ScannedOptions& scanned);

// Step 1: prints `error_line` and `usage_line` (each a whole line with its newline) and gives
// MissingArgument.
CommandResult frame_missing_arguments(std::string_view error_line, std::string_view usage_line);

// Step 2: decodes the pool address. Failure: "Error: Invalid pool address '<text>'\n",
// InvalidAddress.
Result<Pubkey> parse_frame_pool(std::string_view text);

// Step 3, a positional number: failure prints "Error: Invalid <what> '<text>' - must be a
// positive integer\n" and gives InvalidArgument (`what` is e.g. "amount", "amount0", "LP amount").
Result<uint64_t> parse_frame_number(std::string_view text, std::string_view what);

// Step 3, a required positive amount: 0 prints "Error: <name> cannot be zero\n" and gives
// ZeroAmount (`name` is e.g. "swap amount", "token0 amount").
CommandResult check_frame_nonzero(uint64_t value, std::string_view name);

// How a subcommand words the signer's failures (printers of pool/printers.hpp); the defaults
// are the common frame's.
struct SignerMessages {
  // Prints the line for neither an option nor the configuration naming a keypair file.
  void (*no_keypair)() = print_error_no_keypair_hint;
  // Prints the line for a keypair file that does not load.
  void (*load_failed)(std::string_view path, Error error) = print_error_keypair_load_failed_from;
  // Whether "Wallet: <address>\n" follows a successful load.
  bool print_wallet = true;
};

// The keypair file of a subcommand: its option when given, else the configuration's path.
std::optional<std::string_view> frame_keypair_path(std::optional<std::string_view> option,
                                                   const Config& config);

// Steps 6 to 8: resolves the keypair path (frame_keypair_path), loads the file and prints the
// "Wallet: " line. Failures print the line `messages` gives and return InvalidArgument; nothing is
// read from the network first. The returned key pair wipes its secret when destroyed.
Result<Keypair> load_frame_signer(std::optional<std::string_view> option, const Config& config,
                                  const SignerMessages& messages = {});

// Steps 15 and 16: prints the send engine's report for the configuration's `network` and turns it
// into the result. On success (a confirmed send, or a successful simulation under --dry-run)
// prints the next-steps hint of `next_steps_action` with `pool_text` as the pool argument, when
// an action is given.
CommandResult finish_frame_send(const SendResult& result, std::string_view network,
                                std::string_view pool_text,
                                std::optional<uint8_t> next_steps_action);

// ---------------------------------------------------------------------------------------------
// The frame's steps that need the chain layers. They are declared here so that every sending
// subcommand calls the one definition; each is defined beside the layer it rests on (the pool
// reader and the send engine) and is not available to callers before that layer is.

struct Instruction;  // core/instruction.hpp

// Steps 9 and 10: reads the pool with commitment "confirmed" and decodes it. Messages: "Error:
// Failed to fetch pool: error.<Name>\n", "Error: Pool not found at <pool_text>\n", "Error: Invalid
// pool data - not an Velmor pool\n", and for a paused pool "Error: Pool is paused by admin\n".
// Every failure gives InvalidArgument, except those read_pool_account keeps (a network failure,
// another owner).
Result<PoolAccount> fetch_frame_pool(const RpcClient& client, const Pubkey& program_id,
                                     const Pubkey& pool, std::string_view pool_text);

// What a subcommand of the common frame holds once steps 6 to 10 have passed.
struct FramePoolSession {
  Config config;
  Keypair signer;
  RpcClient client;  // the configuration's RPC URL
  PoolAccount pool;
};

// Steps 6 to 10: loads the configuration, the signer (load_frame_signer with the frame's
// messages) and the pool (fetch_frame_pool), in that order, with those steps' messages and
// results; a load_config error is given unchanged.
Result<FramePoolSession> open_frame_pool(const FrameOptions& options, const Pubkey& pool,
                                         std::string_view pool_text);

// The signer's token accounts of a two-token pool's two tokens.
struct UserTokenAccounts {
  Pubkey token0;
  Pubkey token1;
};

// Step 11: derives the signer's associated token accounts of the pool's mint0 and mint1 (the
// classic token program). Messages: "Error: Failed to derive token 0 ATA\n", then "Error: Failed
// to derive token 1 ATA\n"; either failure gives InvalidArgument.
Result<UserTokenAccounts> derive_user_token_accounts(const Pubkey& user, const PoolAccount& pool);

// Step 14: `send_and_confirm` with the signer as fee payer and only signer, and the frame's send
// options: the priority fee of `options` (none when absent), `compute_unit_limit`, a 30000 ms
// confirmation time-out, simulate only under --dry-run, three attempts, pre-flight on.
SendResult send_frame_transaction(const RpcClient& client,
                                  std::span<const Instruction> instructions, const Keypair& signer,
                                  const FrameOptions& options, uint32_t compute_unit_limit);

}  // namespace vmr

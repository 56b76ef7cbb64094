// The administration frame: the steps every pool-authority subcommand runs (update-fee,
// withdraw-fee, pause, the amplification, authority-transfer and safety settings). Count the
// words, decode the pool and the subcommand's further positionals, scan the options, load the
// configuration and the key pair, read the pool, check that the signer is its authority, preview,
// send one instruction and report. A subcommand describes only what differs (AdminSubcommand);
// the frame prints every shared message and gives every shared result.
//
// Results: the subcommand's missing-argument ending (MissingArgument or success), InvalidAddress
// (pool address, or a further address the subcommand decodes), InvalidArgument (no key pair, a
// key pair that does not load, the pool read, a subcommand's own checks), NotAuthority (a signer
// that is not the pool's authority; nothing is sent), a load_config error unchanged, the pool
// read's network failure or owner refusal (read_pool_account), and the send engine's error from
// send_result_to_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/crypto.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "pool/args.hpp"
#include "pool/tx_frame.hpp"

namespace vmr {

// What the frame knows once the signer is loaded and the pool read; handed to the subcommand's
// preview and build steps. Pointers stay valid for the whole run.
struct AdminRun {
  std::string_view pool_text;               // word 1 as typed
  Pubkey pool;                              // word 1 decoded
  Pubkey program_id;                        // the protocol program the instruction addresses
  const PoolAccount* account = nullptr;     // null when the subcommand does not read the pool
  const Keypair* signer = nullptr;          // the loaded key pair: fee payer and only signer
  const ScannedOptions* scanned = nullptr;  // for the subcommand's own options
  bool dry_run = false;
};

// How one authority subcommand fills the frame. Fields left empty take the common behaviour.
struct AdminSubcommand {
  // Step 1: words needed after the subcommand word. With fewer, `missing_error` (when set) and
  // then `missing_usage` (whole lines) are printed, and the run ends with MissingArgument when
  // `missing_is_error`, else with success.
  size_t positional_words = 1;
  void (*missing_error)() = nullptr;
  std::string_view missing_usage;
  bool missing_is_error = true;

  // Step 2: decodes the positionals after the pool address (args[2] onwards, args[0] being the
  // subcommand word), printing its own refusals, and gives the index of the first option word.
  // Unset: options start right after the positional words.
  std::function<Result<size_t>(Args args)> parse_positionals;

  // Step 3: `-k` as well as `--keypair`, and the subcommand's own value options.
  bool accepts_k = true;
  std::span<const OptionSpec> own_options;

  // Step 5: printed when neither `--keypair` nor the configuration names a key pair. Unset:
  // "Error: No keypair specified.\n".
  void (*print_no_keypair)() = nullptr;

  // Steps 6 and 7: read the pool and check its authority (complete-auth does neither).
  bool reads_pool = true;

  // After the authority check, before the preview: work that may still refuse (it prints its
  // own message). Unset: nothing.
  std::function<CommandResult(const AdminRun&)> prepare;
  // Step 8: the preview lines, then `print_dry_run_line` under --dry-run, then a blank line.
  std::function<void(const AdminRun&)> preview;
  void (*print_dry_run_line)() = nullptr;
  // After the preview: a whole line that ends the run with success and sends nothing (no fees to
  // withdraw, the pool already in the requested state). Unset or nothing: send.
  std::function<std::optional<std::string_view>(const AdminRun&)> nothing_to_send;

  // Step 9: the one instruction, and the compute-unit limit that goes with a priority fee.
  std::function<void(const AdminRun&, Instruction&)> build;
  uint32_t compute_units = kComputeUnitsAdmin;
};

// Runs the frame over `args` (args[0] is the subcommand word as typed).
CommandResult run_admin_subcommand(Args args, const AdminSubcommand& sub);

// Steps 6 and 7 on their own, for tests and other callers: reads the pool (read_pool_account;
// "Error: Failed to fetch pool: error.<Name>\n", "Error: Pool not found\n", "Error: Invalid pool
// data\n"; each InvalidArgument but for what read_pool_account keeps) and checks that `signer` is
// its authority
// ("Error: Wallet is not pool authority.\n" and "       Pool authority: <key>\n", NotAuthority).
// A paused pool is read like any other: its authority must be able to unpause it.
Result<PoolAccount> read_admin_pool(const RpcClient& client, const Pubkey& program_id,
                                    const Pubkey& pool, const Pubkey& signer);

}  // namespace vmr

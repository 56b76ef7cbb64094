// The steps every `cl` subcommand shares, in the order they run: the options every subcommand
// takes, the configuration and signer, the pool read, the CL state and the signer's token
// accounts, and the send with its report. Each step prints its own failure and gives the result
// the family uses for it.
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
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "pool/args.hpp"
#include "pool/tx_frame.hpp"

namespace vmr {

inline constexpr uint32_t kClInitComputeUnits = 200'000;
inline constexpr uint32_t kClMintComputeUnits = 400'000;
inline constexpr uint32_t kClBurnComputeUnits = 400'000;
inline constexpr uint32_t kClCollectComputeUnits = 200'000;
inline constexpr uint32_t kClSwapComputeUnits = 300'000;

// What a subcommand holds once its configuration and signer are loaded.
struct ClSession {
  Config config;
  Keypair signer;
  RpcClient client;
  FrameOptions options;
};

// Loads the configuration (its error unchanged) and the signer: `--keypair`, else the configured
// path. No path: "Error: No keypair specified. Use --keypair or set in config.\n" when
// `authority_hint`, else "Error: No keypair specified.\n"; a file that does not load: "Error:
// Failed to load keypair: error.<Name>\n". Both InvalidArgument.
Result<ClSession> open_cl_session(const FrameOptions& options, bool authority_hint);

// Reads the pool with commitment "confirmed" from its owner and decodes it: "Error fetching pool:
// error.<Name>\n" (RpcError, or the network failure itself), "Error: Pool not found\n", "Error:
// Invalid pool data\n" (InvalidArgument); another owner as read_pool_account says.
Result<PoolAccount> read_cl_pool(const ClSession& session, const Pubkey& pool);

// The pool's CL state address: "Error: Failed to derive CL state PDA\n", InvalidArgument.
Result<Pubkey> derive_cl_state(const ClSession& session, const Pubkey& pool);

// The signer's SPL Token accounts of the pool's two mints: "Error: Failed to derive token0
// ATA\n", "Error: Failed to derive token1 ATA\n", InvalidArgument.
Result<UserTokenAccounts> derive_cl_user_tokens(const ClSession& session, const PoolAccount& pool);

// Sends `ix` (the signer alone signs and pays), prints the report and gives its result; on success
// prints the next steps of `next_steps_action` with `pool_text` as the pool argument, when given.
CommandResult send_cl_instruction(const ClSession& session, const Instruction& ix,
                                  uint32_t compute_units, std::string_view pool_text,
                                  std::optional<uint8_t> next_steps_action);

}  // namespace vmr

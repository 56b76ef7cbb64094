// The opening of the pool subcommands that send: core's session (core/send_session.hpp: the
// configuration, the signer, the RPC client, the program id) and the pool the subcommand names,
// read with that session's client and checked. Which messages a subcommand prints for a signer
// or a pool that fails is data (SignerWording, PoolReadWording), chosen from the wordings below.
//
//   auto pool = parse_pool_word(words[0]);
//   ... the subcommand's other words, then its options: send_flags(*scanned) ...
//   auto opened = open_pool_session(ctx, flags, kTradeSignerWording, *pool, words[0],
//   kTradePoolRead); if (!opened) return fail(opened.error()); const auto& [session, account] =
//   *opened;
//   ... build against session.program_id(), account.vault0, ...
//   return send_and_report(session, instructions, kComputeUnitsSwap, pool_next_steps(...));
//
// A subcommand that prints something between the signer and the pool read (a flash loan's
// preview) or reads several pools (a route) opens core's session and reads with read_pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/next_steps.hpp"
#include "core/send_session.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"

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

// The two-token trades (swap, add-liquidity, remove-liquidity) name the keypair file in a failed
// load and show the wallet they sign with.
inline constexpr SignerWording kTradeSignerWording{
    .no_keypair = kNoKeypairHintLine,
    .load_failed = "Error: Failed to load keypair from '{path}': {error}\n",
    .load_failed_result = Error::InvalidArgument,
    .print_wallet = true,
};
// The authority's subcommands word it as most families do (update-fee with the hint).
inline constexpr SignerWording kAdminSignerWording{};
// Flash loans, multi-hop routes and migration swaps.
inline constexpr SignerWording kLoanSignerWording{.no_keypair = kNoKeypairHintLine};
// The N-token subcommands and single-sided deposits.
inline constexpr SignerWording kRawPoolSignerWording{
    .load_failed = "Failed to load keypair: {error}\n",
};

// The next-steps hint of `action` about the pool the subcommand worked on.
inline NextSteps pool_next_steps(uint8_t action, std::string_view pool_text) {
  return next_steps_with(action, kSlotPool, pool_text);
}

// A sending subcommand's session and the pool it names.
struct PoolSession {
  SendSession session;
  PoolAccount pool;
};

// open_send_session, then read_pool of `pool` with the session's client and program id, in that
// order, each with its messages and results.
Result<PoolSession> open_pool_session(const Context& ctx, const SendFlags& flags,
                                      const SignerWording& signer, const Pubkey& pool,
                                      std::string_view pool_text, const PoolReadWording& read);

// The opening of the pool authority's subcommands: open_pool_session with kPlainPoolRead, then a
// check that the signer is the pool's authority ("Error: Wallet is not pool authority.\n" and
// "       Pool authority: <key>\n", NotAuthority; nothing is sent). A paused pool is read like any
// other: its authority must be able to unpause it.
Result<PoolSession> open_admin_session(const Context& ctx, const SendFlags& flags,
                                       const Pubkey& pool, std::string_view pool_text,
                                       const SignerWording& signer = kAdminSignerWording);

// A session and the pool word it decoded.
struct PoolWordSession {
  SendSession session;
  Pubkey pool;
};

// The opening of flash loans and migration swaps, which refuse a bad pool word only once a keypair
// file is named, and before loading it: the configuration, named_signer_path, parse_pool_word (with
// `refusal`), load_signer_file, the RPC client. The pool is not read.
Result<PoolWordSession> open_session_naming_pool(const Context& ctx, const SendFlags& flags,
                                                 const SignerWording& signer,
                                                 std::string_view pool_text,
                                                 PoolWordRefusal refusal);

// The signer's token accounts of a two-token pool's two tokens.
struct UserTokenAccounts {
  Pubkey token0;
  Pubkey token1;
};

// Derives the signer's associated token accounts of the pool's mint0 and mint1 (the classic token
// program). Messages: "Error: Failed to derive token 0 ATA\n", then "Error: Failed to derive
// token 1 ATA\n"; either failure gives InvalidArgument.
Result<UserTokenAccounts> derive_user_token_accounts(const Pubkey& user, const PoolAccount& pool);

}  // namespace vmr

// Builders of the protocol program's instructions for two-token and N-token pools: swaps,
// liquidity, pool creation and set-up, administration (fees, pause, amplification, authority,
// circuit breaker, rate limit, oracle), flash loans, multi-hop routes and migration swaps.
//
// Every instruction's data begins with an 8-byte tag written little-endian, followed by its fields,
// little-endian and packed. A few tags are eight ASCII letters read as a big-endian number, so
// their wire bytes spell the word backwards ("multihop" travels as "pohitlum").
//
// Every builder takes the program id it addresses (the configuration's program_id) and fills
// the caller's Instruction completely. Builders of a fixed layout cannot fail and return nothing;
// builders whose size depends on a list return Result<void>, refuse a list that breaks a bound
// before writing anything, and leave the record empty (both counts 0) when they refuse.
//
// Account lists below: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>
#include <span>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/seams.hpp"
#include "pool/swap_direction.hpp"

namespace vmr {

// One token of a two-token pool.
enum class PoolSide : uint8_t { Token0 = 0, Token1 = 1 };

// Seconds between building a deadline-carrying instruction and its deadline.
inline constexpr int64_t kInstructionDeadlineSeconds = 300;

// The deadline that farm-tracked swaps and multi-hop routes carry: the milliseconds since the epoch
// of `seams`' clock divided by 1000 (rounded down) plus 300.
int64_t instruction_deadline(const Seams& seams);

// The pool's vault of `mint`: the pool account's associated token account under SPL Token. The
// same rule gives the vaults of two-token and N-token pools.
Result<Pubkey> derive_pool_vault(const Pubkey& pool, const Pubkey& mint);

// ---------------------------------------------------------------------------------------------
// Swaps of a two-token pool

inline constexpr uint64_t kSwap0to1Tag = 0x642AF2B7E0F14E2A;
inline constexpr uint64_t kSwap1to0Tag = 0x3A0E131BAC75C4C8;

// Swap token0 for token1. Accounts: pool (w), vault0 (w), vault1 (w), user_token0 (w),
// user_token1 (w), user (s), token_program (-). Data (24 bytes): tag, amount_in u64, min_out u64.
void build_swap_0to1_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                        const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                        uint64_t amount_in, uint64_t min_out);

// Swap token1 for token0: the same accounts, in pool order (token0 account before token1 account)
// whatever the direction, and the same data with kSwap1to0Tag.
void build_swap_1to0_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                        const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                        uint64_t amount_in, uint64_t min_out);

// build_swap_0to1_ix or build_swap_1to0_ix by direction.
void build_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                   const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                   const Pubkey& user_token0, const Pubkey& user_token1, const Pubkey& user,
                   const Pubkey& token_program, uint64_t amount_in, uint64_t min_out);

inline constexpr uint64_t kFarmSwapTag = 0x82C69E91E17587C8;

// Farm-tracked swap. Accounts: pool (w), vault0 (w), vault1 (w), user_token0 (w),
// user_token1 (w), user (s), token_program (-), farm_state (w). Data (34 bytes): tag, u8 index of
// the input token, u8 index of the output token (0 and 1 for ZeroToOne, 1 and 0 for OneToZero),
// amount_in u64, min_out u64, deadline i64 Unix seconds (see instruction_deadline).
void build_farm_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                        const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                        const Pubkey& user_token0, const Pubkey& user_token1, const Pubkey& user,
                        const Pubkey& token_program, const Pubkey& farm_state, uint64_t amount_in,
                        uint64_t min_out, int64_t deadline);

// ---------------------------------------------------------------------------------------------
// Liquidity of a two-token pool

inline constexpr uint64_t kAddLiquidityTag = 0xA2E7C4F8B3D1E5A9;
inline constexpr uint64_t kRemoveLiquidityTag = 0x2E54BC2C75C9F902;

// Deposit both tokens for LP tokens. Accounts: pool (w), vault0 (w), vault1 (w), lp_mint (w),
// user_token0 (w), user_token1 (w), user_lp (w), user (s), token_program (-). Data (32 bytes):
// tag, amount0 u64, amount1 u64, min_lp u64.
void build_add_liquidity_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                            const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                            const Pubkey& user_token0, const Pubkey& user_token1,
                            const Pubkey& user_lp, const Pubkey& user, const Pubkey& token_program,
                            uint64_t amount0, uint64_t amount1, uint64_t min_lp);

// Burn LP tokens for both tokens. The accounts of build_add_liquidity_ix. Data (32 bytes): tag,
// lp_amount u64, min_amount0 u64, min_amount1 u64.
void build_remove_liquidity_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                               const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                               const Pubkey& user_token0, const Pubkey& user_token1,
                               const Pubkey& user_lp, const Pubkey& user,
                               const Pubkey& token_program, uint64_t lp_amount,
                               uint64_t min_amount0, uint64_t min_amount1);

inline constexpr uint64_t kAddLiquiditySingleTag = 0x51C98B4E3C2E12E6;

// Deposit one token for LP tokens; the program does the balancing. Accounts: pool (w),
// side_vault (w), lp_mint (w), user_side_token (w), user_lp (w), user (s), token_program (-).
// Data (25 bytes): tag, u8 side (0 token0, 1 token1), amount u64 at offset 9, min_lp u64.
void build_add_liquidity_single_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                   const Pubkey& side_vault, const Pubkey& lp_mint,
                                   const Pubkey& user_side_token, const Pubkey& user_lp,
                                   const Pubkey& user, const Pubkey& token_program, PoolSide side,
                                   uint64_t amount, uint64_t min_lp);

// ---------------------------------------------------------------------------------------------
// Creation and set-up of pools

inline constexpr uint64_t kCreatePoolTag = 0xF2B9E4D1C8A7E3F9;
// Rent-exempt lamports of the 1,024-byte pool account, which createpool creates.
inline constexpr uint64_t kPoolAccountRentLamports = 8017920;

// Create a two-token pool at derive_pool_pda(mint0). Accounts: pool (w), mint0 (-), mint1 (-),
// payer (s, w), system_program (-). Data (25 bytes): tag, amp u64, u8 bump of the pool address,
// u64 kPoolAccountRentLamports.
void build_create_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& mint0, const Pubkey& mint1, const Pubkey& payer,
                          const Pubkey& system_program, uint64_t amp, uint8_t bump);

inline constexpr uint64_t kInitVault0Tag = 0x5E8C3B0D0F3E4A9F;
inline constexpr uint64_t kInitVault1Tag = 0x7A4E9F1C3B2D5E8A;
inline constexpr uint64_t kInitLpMintTag = 0xF4D1E9A3C5B8E7F2;

// Record a created pool's vault0, vault1 or LP mint. Accounts: pool (w), the vault or LP mint (w),
// payer (s, w), system_program (-). Data (8 bytes): the tag alone.
void build_init_vault0_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& vault0, const Pubkey& payer, const Pubkey& system_program);
void build_init_vault1_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& vault1, const Pubkey& payer, const Pubkey& system_program);
void build_init_lp_mint_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                           const Pubkey& lp_mint, const Pubkey& payer,
                           const Pubkey& system_program);

// "initnv" and two 1 bytes, read big-endian: wire bytes 01 01 76 6E 74 69 6E 69.
inline constexpr uint64_t kRegisterNPoolVaultTag = 0x696E69746E760101;
// "nplminit" read big-endian: wire bytes "tinimlpn".
inline constexpr uint64_t kRegisterNPoolLpMintTag = 0x6E706C6D696E6974;

// Register vault `index` (0-based, mint order) of an N-token pool. Accounts: npool (w), vault (-),
// payer (s, w). Data (9 bytes): tag, u8 index.
void build_register_npool_vault_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                   const Pubkey& vault, const Pubkey& payer, uint8_t index);

// Register the LP mint of an N-token pool. Accounts: npool (w), lp_mint (-), payer (s, w).
// Data (8 bytes): the tag alone.
void build_register_npool_lp_mint_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                     const Pubkey& lp_mint, const Pubkey& payer);

// ---------------------------------------------------------------------------------------------
// Administration of a two-token pool; `authority` is the pool's authority and signs.

inline constexpr uint64_t kUpdateFeeTag = 0x8F3A2E5B7C9D1F4A;
inline constexpr uint64_t kWithdrawAdminFeesTag = 0xF9E5D3A2C8B1E7F8;
inline constexpr uint64_t kSetPausedTag = 0xE075762B7E0D6EC9;

// Accounts: pool (w), authority (s). Data (16 bytes): tag, fee_bps u64.
void build_update_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, uint64_t fee_bps);

// Accounts: pool (w), vault0 (w), vault1 (w), authority_token0 (w), authority_token1 (w),
// authority (s), token_program (-). Data (8 bytes): the tag alone.
void build_withdraw_admin_fees_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& vault0, const Pubkey& vault1,
                                  const Pubkey& authority_token0, const Pubkey& authority_token1,
                                  const Pubkey& authority, const Pubkey& token_program);

// Accounts: pool (w), authority (s). Data (9 bytes): tag, u8 1 paused or 0 active.
void build_set_paused_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, bool paused);

inline constexpr uint64_t kCommitAmpTag = 0xC1D9E3F7A5B8E2C4;
inline constexpr uint64_t kRampAmpTag = 0x9A1C5E3F7B2D8E6A;
inline constexpr uint64_t kStopRampTag = 0x3C9427BB15A21053;

// Start the amplification timelock. Accounts: pool (w), authority (s). Data (8 bytes): the tag.
void build_commit_amp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority);

// Ramp the amplification to `target_amp` over `duration_seconds` (a duration, not an end time).
// Accounts: pool (w), authority (s). Data (24 bytes): tag, target_amp u64, duration i64.
void build_ramp_amp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                       const Pubkey& authority, uint64_t target_amp, int64_t duration_seconds);

// Stop a running ramp at the current value. Accounts: pool (w), authority (s). Data: the tag.
void build_stop_ramp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& authority);

inline constexpr uint64_t kInitiateAuthorityTransferTag = 0xF5E2A7C9D3B1E8F4;
inline constexpr uint64_t kCompleteAuthorityTransferTag = 0xF6E8D2A4C7B9E1F5;
inline constexpr uint64_t kCancelAuthorityTransferTag = 0xF7E3A9C1D5B2E8F6;

// Propose `new_authority`, which travels as an account. Accounts: pool (w), authority (s),
// new_authority (-). Data (8 bytes): the tag alone.
void build_initiate_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                          const Pubkey& pool, const Pubkey& authority,
                                          const Pubkey& new_authority);

// Accept a proposed transfer, signed by the proposed authority. Accounts: pool (w),
// new_authority (s). Data (8 bytes): the tag alone.
void build_complete_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                          const Pubkey& pool, const Pubkey& new_authority);

// Withdraw a pending proposal. Accounts: pool (w), authority (s). Data (8 bytes): the tag alone.
void build_cancel_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                        const Pubkey& pool, const Pubkey& authority);

inline constexpr uint64_t kSetCircuitBreakerTag = 0xCB01CB01CB01CB01;
inline constexpr uint64_t kResetCircuitBreakerTag = 0xCB02CB02CB02CB02;
// "rl", 1, "rl", 1, "rl" read big-endian: wire bytes 6C 72 01 6C 72 01 6C 72.
inline constexpr uint64_t kSetRateLimitTag = 0x726C01726C01726C;
// "orcl" and 1 2 3 4 read big-endian: wire bytes 04 03 02 01 6C 63 72 6F.
inline constexpr uint64_t kSetOracleTag = 0x6F72636C01020304;

// Accounts: pool (w), authority (s). Data (20 bytes): tag, price_dev_bps u16, volume_mult u16,
// cooldown_slots u32, auto_resume_slots u32.
void build_set_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& authority, uint16_t price_dev_bps,
                                  uint16_t volume_mult, uint32_t cooldown_slots,
                                  uint32_t auto_resume_slots);

// Accounts: pool (w), authority (s). Data (8 bytes): the tag alone.
void build_reset_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                    const Pubkey& authority);

// Limits per epoch, 0 meaning unlimited. Accounts: pool (w), authority (s). Data (20 bytes): tag,
// max_volume u64, max_swaps u32.
void build_set_rate_limit_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                             const Pubkey& authority, uint64_t max_volume, uint32_t max_swaps);

// Oracle price validation; the price-feed account travels as an account. Accounts: pool (w),
// authority (s), oracle (-). Data (14 bytes): tag, max_staleness_seconds u32, max_dev_bps u16.
void build_set_oracle_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, const Pubkey& oracle,
                         uint32_t max_staleness_seconds, uint16_t max_dev_bps);

// ---------------------------------------------------------------------------------------------
// Flash loans, multi-hop routes and migration swaps

// "flashloa" read big-endian: wire bytes "aolhsalf".
inline constexpr uint64_t kFlashLoanTag = 0x666C6173686C6F61;

// Borrow token0, token1 or both, to be repaid in the same transaction. Accounts: pool (w),
// vault0 (w), vault1 (w), user_token0 (w), user_token1 (w), user (s), token_program (-).
// Data (24 bytes): tag, amount0 u64, amount1 u64.
void build_flash_loan_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                         const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                         uint64_t amount0, uint64_t amount1);

// "multihop" read big-endian: wire bytes "pohitlum".
inline constexpr uint64_t kMultihopTag = 0x6D756C7469686F70;
inline constexpr size_t kMaxRouteHops = 3;

// One pool of a route with its vaults, always vault0 then vault1 whatever the hop's direction.
struct RouteHop {
  Pubkey pool;
  Pubkey vault0;
  Pubkey vault1;
};

// Swap through the pools of `hops` in order. For n hops: accounts pool_i (w), vault0_i (w),
// vault1_i (w) for each hop, then user_input (w), user_output (w), user (s), token_program (-)
// (3n + 4 in all); data (33 + n bytes): tag, amount_in u64, min_out u64, deadline i64, u8 n, then
// one direction byte per hop copied unchanged (0: token0 in, 1: token1 in).
// Errors: InvalidHopCount for more than 3 hops, then DirectionsMismatch when `directions` does not
// hold one byte per hop. 0 to 3 hops build.
Result<void> build_multihop_ix(Instruction& ix, const Pubkey& program_id,
                               std::span<const RouteHop> hops, const Pubkey& user_input,
                               const Pubkey& user_output, const Pubkey& user,
                               const Pubkey& token_program, uint64_t amount_in, uint64_t min_out,
                               int64_t deadline, std::span<const uint8_t> directions);

inline constexpr uint64_t kMigrationSwap0to1Tag = 0xD2E4F1A8C3B7E9D5;
inline constexpr uint64_t kMigrationSwap1to0Tag = 0x1888779426393DB8;

// One-to-one migration swap through a two-token pool; the direction only picks the tag.
// Accounts: pool (w), vault0 (w), vault1 (w), user_token0 (w), user_token1 (w), user (s),
// token_program (-). Data (24 bytes): tag, amount_in u64, min_out u64.
void build_migration_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                             const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                             const Pubkey& user_token0, const Pubkey& user_token1,
                             const Pubkey& user, const Pubkey& token_program, uint64_t amount_in,
                             uint64_t min_out);

// ---------------------------------------------------------------------------------------------
// N-token pools (2 to 8 tokens)

inline constexpr uint64_t kCreateNPoolTag = 0x27C933BCE5C77C1B;
// The most mints a create instruction can list: with the pool, payer and System program they fill
// the 24 instruction accounts.
inline constexpr size_t kMaxCreateNPoolMints = kMaxInstructionAccounts - 3;

// Create an N-token pool at derive_npool_pda(mints). Accounts: npool (w), each mint in the order
// given (-), payer (s, w), system_program (-). Data (26 bytes): tag, amp u64, u8 token count,
// u8 bump of the pool address, rent_lamports u64 (the rent-exempt minimum of 2,048 bytes).
// Errors: NoMints for an empty list, TooManyInstructionAccounts for more than 21 mints.
Result<void> build_create_npool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                   std::span<const Pubkey> mints, const Pubkey& payer,
                                   const Pubkey& system_program, uint64_t amp, uint8_t bump,
                                   uint64_t rent_lamports);

inline constexpr uint64_t kSwapNTag = 0xF1A8E3C7B2D9E5F8;

// Swap token `from` for token `to` of an N-token pool. Accounts: pool (w), vault_from (w),
// vault_to (w), user_from (w), user_to (w), user (s), token_program (-). Data (26 bytes): tag,
// u8 from, u8 to, amount_in u64, min_out u64.
void build_swap_n_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                     const Pubkey& vault_from, const Pubkey& vault_to, const Pubkey& user_from,
                     const Pubkey& user_to, const Pubkey& user, const Pubkey& token_program,
                     uint8_t from, uint8_t to, uint64_t amount_in, uint64_t min_out);

inline constexpr uint64_t kAddLiquidityNTag = 0xE3F7A2C8D1B9E4F6;
inline constexpr uint64_t kRemoveLiquidityNTag = 0xB3F8E2A5C7D9E1B4;

// Deposit every token of an n-token pool. `vaults`, `user_tokens` and `amounts` hold one entry per
// token in mint order. Accounts (2n + 5): pool (w), vaults (w), lp_mint (w), user_tokens (w),
// user_lp (w), user (s), token_program (-). Data (8n + 16 bytes): tag, n amounts u64, min_lp u64.
// Error: InvalidTokenCount when n is outside 2..8 or the three lists differ in length.
Result<void> build_add_liquidity_n_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                      std::span<const Pubkey> vaults, const Pubkey& lp_mint,
                                      std::span<const Pubkey> user_tokens, const Pubkey& user_lp,
                                      const Pubkey& user, const Pubkey& token_program,
                                      std::span<const uint64_t> amounts, uint64_t min_lp);

// Burn LP tokens of an n-token pool for every token. The accounts of build_add_liquidity_n_ix;
// `min_amounts` holds one minimum per token in mint order. Data (8n + 16 bytes): tag, lp_amount
// u64, n minimums u64. Error: InvalidTokenCount as build_add_liquidity_n_ix.
Result<void> build_remove_liquidity_n_ix(Instruction& ix, const Pubkey& program_id,
                                         const Pubkey& pool, std::span<const Pubkey> vaults,
                                         const Pubkey& lp_mint, std::span<const Pubkey> user_tokens,
                                         const Pubkey& user_lp, const Pubkey& user,
                                         const Pubkey& token_program, uint64_t lp_amount,
                                         std::span<const uint64_t> min_amounts);

}  // namespace vmr

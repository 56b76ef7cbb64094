#include "pool/instructions.hpp"

#include <array>

#include "core/accounts/npool_account.hpp"
#include "core/clock.hpp"
#include "core/instruction_data.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// Every fixed layout of the pool program opens with its 8-byte tag.
template <size_t N>
struct Data : InstructionData<N> {
  explicit Data(uint64_t tag) { this->u64(tag); }
};

// Appends to a record whose size depends on a list, through the checked appends. The first
// refusal sticks: later appends are skipped and finish() empties the record and reports it.
class Appender {
 public:
  Appender(Instruction& ix, const Pubkey& program) : ix_(ix) { ix_.reset(program); }
  Appender& meta(const AccountMeta& m) { return step(ix_.add_account(m)); }
  Appender& u8(uint8_t v) { return step(ix_.add_u8(v)); }
  Appender& u64(uint64_t v) { return step(ix_.add_u64(v)); }
  Appender& i64(int64_t v) { return step(ix_.add_i64(v)); }
  Result<void> finish() {
    if (!status_) ix_.reset(ix_.program_id);
    return status_;
  }

 private:
  Appender& step(Result<void> r) {
    if (status_ && !r) status_ = r;
    return *this;
  }
  Instruction& ix_;
  Result<void> status_{};
};

// The seven accounts shared by the swaps, the flash loan and the migration swap.
std::array<AccountMeta, 7> pool_trade_accounts(const Pubkey& pool, const Pubkey& vault0,
                                               const Pubkey& vault1, const Pubkey& user_token0,
                                               const Pubkey& user_token1, const Pubkey& user,
                                               const Pubkey& token_program) {
  return {M::writable(pool),         M::writable(vault0),      M::writable(vault1),
          M::writable(user_token0),  M::writable(user_token1), M::readonly_signer(user),
          M::readonly(token_program)};
}

// Instructions that name only the pool (writable) and its authority (signer).
template <size_t ND>
void fill_pool_and_signer(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& signer, const std::array<uint8_t, ND>& data) {
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(signer)}, data);
}

// The set-up instructions of a created pool: pool, the recorded account, payer, System program.
void fill_init(Instruction& ix, const Pubkey& program_id, uint64_t tag, const Pubkey& pool,
               const Pubkey& account, const Pubkey& payer, const Pubkey& system_program) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::writable(account), M::writable_signer(payer),
                              M::readonly(system_program)},
                   Data<8>(tag).done());
}

// The bounds shared by the N-token liquidity builders.
Result<void> check_token_lists(size_t vaults, size_t user_tokens, size_t amounts) {
  if (vaults < 2 || vaults > kNPoolMaxTokens) return fail(Error::InvalidTokenCount);
  if (user_tokens != vaults || amounts != vaults) return fail(Error::InvalidTokenCount);
  return {};
}

// The account list shared by the N-token add and remove instructions.
void append_npool_liquidity_accounts(Appender& a, const Pubkey& pool,
                                     std::span<const Pubkey> vaults, const Pubkey& lp_mint,
                                     std::span<const Pubkey> user_tokens, const Pubkey& user_lp,
                                     const Pubkey& user, const Pubkey& token_program) {
  a.meta(M::writable(pool));
  for (const Pubkey& v : vaults) a.meta(M::writable(v));
  a.meta(M::writable(lp_mint));
  for (const Pubkey& t : user_tokens) a.meta(M::writable(t));
  a.meta(M::writable(user_lp)).meta(M::readonly_signer(user)).meta(M::readonly(token_program));
}

}  // namespace

int64_t instruction_deadline() { return now_ms() / 1000 + kInstructionDeadlineSeconds; }

Result<Pubkey> derive_pool_vault(const Pubkey& pool, const Pubkey& mint) {
  return derive_ata(pool, mint, kTokenProgramId);
}

// ---- Swaps ----

void build_swap_0to1_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                        const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                        uint64_t amount_in, uint64_t min_out) {
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      Data<24>(kSwap0to1Tag).u64(amount_in).u64(min_out).done());
}

void build_swap_1to0_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                        const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                        uint64_t amount_in, uint64_t min_out) {
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      Data<24>(kSwap1to0Tag).u64(amount_in).u64(min_out).done());
}

void build_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                   const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                   const Pubkey& user_token0, const Pubkey& user_token1, const Pubkey& user,
                   const Pubkey& token_program, uint64_t amount_in, uint64_t min_out) {
  auto* build = direction == SwapDirection::ZeroToOne ? &build_swap_0to1_ix : &build_swap_1to0_ix;
  build(ix, program_id, pool, vault0, vault1, user_token0, user_token1, user, token_program,
        amount_in, min_out);
}

void build_farm_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                        const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                        const Pubkey& user_token0, const Pubkey& user_token1, const Pubkey& user,
                        const Pubkey& token_program, const Pubkey& farm_state, uint64_t amount_in,
                        uint64_t min_out, int64_t deadline) {
  const auto trade =
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program);
  std::array<AccountMeta, 8> metas{};
  for (size_t i = 0; i < trade.size(); ++i) metas[i] = trade[i];
  metas[7] = M::writable(farm_state);
  const bool zero_in = direction == SwapDirection::ZeroToOne;
  fill_instruction(ix, program_id, metas,
                   Data<34>(kFarmSwapTag)
                       .u8(zero_in ? 0 : 1)
                       .u8(zero_in ? 1 : 0)
                       .u64(amount_in)
                       .u64(min_out)
                       .i64(deadline)
                       .done());
}

// ---- Liquidity ----

void build_add_liquidity_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                            const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                            const Pubkey& user_token0, const Pubkey& user_token1,
                            const Pubkey& user_lp, const Pubkey& user, const Pubkey& token_program,
                            uint64_t amount0, uint64_t amount1, uint64_t min_lp) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::writable(vault0), M::writable(vault1), M::writable(lp_mint),
                 M::writable(user_token0), M::writable(user_token1), M::writable(user_lp),
                 M::readonly_signer(user), M::readonly(token_program)},
      Data<32>(kAddLiquidityTag).u64(amount0).u64(amount1).u64(min_lp).done());
}

void build_remove_liquidity_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                               const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                               const Pubkey& user_token0, const Pubkey& user_token1,
                               const Pubkey& user_lp, const Pubkey& user,
                               const Pubkey& token_program, uint64_t lp_amount,
                               uint64_t min_amount0, uint64_t min_amount1) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::writable(vault0), M::writable(vault1), M::writable(lp_mint),
                 M::writable(user_token0), M::writable(user_token1), M::writable(user_lp),
                 M::readonly_signer(user), M::readonly(token_program)},
      Data<32>(kRemoveLiquidityTag).u64(lp_amount).u64(min_amount0).u64(min_amount1).done());
}

void build_add_liquidity_single_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                   const Pubkey& side_vault, const Pubkey& lp_mint,
                                   const Pubkey& user_side_token, const Pubkey& user_lp,
                                   const Pubkey& user, const Pubkey& token_program, PoolSide side,
                                   uint64_t amount, uint64_t min_lp) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::writable(side_vault), M::writable(lp_mint),
                              M::writable(user_side_token), M::writable(user_lp),
                              M::readonly_signer(user), M::readonly(token_program)},
                   Data<25>(kAddLiquiditySingleTag)
                       .u8(static_cast<uint8_t>(side))
                       .u64(amount)
                       .u64(min_lp)
                       .done());
}

// ---- Creation and set-up ----

void build_create_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& mint0, const Pubkey& mint1, const Pubkey& payer,
                          const Pubkey& system_program, uint64_t amp, uint8_t bump) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::readonly(mint0), M::readonly(mint1),
                              M::writable_signer(payer), M::readonly(system_program)},
                   Data<25>(kCreatePoolTag).u64(amp).u8(bump).u64(kPoolAccountRentLamports).done());
}

void build_init_vault0_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& vault0, const Pubkey& payer, const Pubkey& system_program) {
  fill_init(ix, program_id, kInitVault0Tag, pool, vault0, payer, system_program);
}

void build_init_vault1_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& vault1, const Pubkey& payer, const Pubkey& system_program) {
  fill_init(ix, program_id, kInitVault1Tag, pool, vault1, payer, system_program);
}

void build_init_lp_mint_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                           const Pubkey& lp_mint, const Pubkey& payer,
                           const Pubkey& system_program) {
  fill_init(ix, program_id, kInitLpMintTag, pool, lp_mint, payer, system_program);
}

void build_register_npool_vault_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                   const Pubkey& vault, const Pubkey& payer, uint8_t index) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(npool), M::readonly(vault), M::writable_signer(payer)},
                   Data<9>(kRegisterNPoolVaultTag).u8(index).done());
}

void build_register_npool_lp_mint_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                     const Pubkey& lp_mint, const Pubkey& payer) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(npool), M::readonly(lp_mint), M::writable_signer(payer)},
                   Data<8>(kRegisterNPoolLpMintTag).done());
}

// ---- Administration ----

void build_update_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, uint64_t fee_bps) {
  fill_pool_and_signer(ix, program_id, pool, authority,
                       Data<16>(kUpdateFeeTag).u64(fee_bps).done());
}

void build_withdraw_admin_fees_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& vault0, const Pubkey& vault1,
                                  const Pubkey& authority_token0, const Pubkey& authority_token1,
                                  const Pubkey& authority, const Pubkey& token_program) {
  fill_instruction(ix, program_id,
                   pool_trade_accounts(pool, vault0, vault1, authority_token0, authority_token1,
                                       authority, token_program),
                   Data<8>(kWithdrawAdminFeesTag).done());
}

void build_set_paused_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, bool paused) {
  fill_pool_and_signer(ix, program_id, pool, authority,
                       Data<9>(kSetPausedTag).u8(paused ? 1 : 0).done());
}

void build_commit_amp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority) {
  fill_pool_and_signer(ix, program_id, pool, authority, Data<8>(kCommitAmpTag).done());
}

void build_ramp_amp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                       const Pubkey& authority, uint64_t target_amp, int64_t duration_seconds) {
  fill_pool_and_signer(ix, program_id, pool, authority,
                       Data<24>(kRampAmpTag).u64(target_amp).i64(duration_seconds).done());
}

void build_stop_ramp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& authority) {
  fill_pool_and_signer(ix, program_id, pool, authority, Data<8>(kStopRampTag).done());
}

void build_initiate_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                          const Pubkey& pool, const Pubkey& authority,
                                          const Pubkey& new_authority) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::readonly_signer(authority), M::readonly(new_authority)},
      Data<8>(kInitiateAuthorityTransferTag).done());
}

void build_complete_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                          const Pubkey& pool, const Pubkey& new_authority) {
  fill_pool_and_signer(ix, program_id, pool, new_authority,
                       Data<8>(kCompleteAuthorityTransferTag).done());
}

void build_cancel_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                        const Pubkey& pool, const Pubkey& authority) {
  fill_pool_and_signer(ix, program_id, pool, authority,
                       Data<8>(kCancelAuthorityTransferTag).done());
}

void build_set_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& authority, uint16_t price_dev_bps,
                                  uint16_t volume_mult, uint32_t cooldown_slots,
                                  uint32_t auto_resume_slots) {
  fill_pool_and_signer(ix, program_id, pool, authority,
                       Data<20>(kSetCircuitBreakerTag)
                           .u16(price_dev_bps)
                           .u16(volume_mult)
                           .u32(cooldown_slots)
                           .u32(auto_resume_slots)
                           .done());
}

void build_reset_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                    const Pubkey& authority) {
  fill_pool_and_signer(ix, program_id, pool, authority, Data<8>(kResetCircuitBreakerTag).done());
}

void build_set_rate_limit_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                             const Pubkey& authority, uint64_t max_volume, uint32_t max_swaps) {
  fill_pool_and_signer(ix, program_id, pool, authority,
                       Data<20>(kSetRateLimitTag).u64(max_volume).u32(max_swaps).done());
}

void build_set_oracle_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, const Pubkey& oracle,
                         uint32_t max_staleness_seconds, uint16_t max_dev_bps) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::readonly_signer(authority), M::readonly(oracle)},
      Data<14>(kSetOracleTag).u32(max_staleness_seconds).u16(max_dev_bps).done());
}

// ---- Flash loans, routes, migration ----

void build_flash_loan_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                         const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                         uint64_t amount0, uint64_t amount1) {
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      Data<24>(kFlashLoanTag).u64(amount0).u64(amount1).done());
}

Result<void> build_multihop_ix(Instruction& ix, const Pubkey& program_id,
                               std::span<const RouteHop> hops, const Pubkey& user_input,
                               const Pubkey& user_output, const Pubkey& user,
                               const Pubkey& token_program, uint64_t amount_in, uint64_t min_out,
                               int64_t deadline, std::span<const uint8_t> directions) {
  ix.reset(program_id);
  if (hops.size() > kMaxRouteHops) return fail(Error::InvalidHopCount);
  if (directions.size() != hops.size()) return fail(Error::DirectionsMismatch);
  Appender a(ix, program_id);
  for (const RouteHop& hop : hops) {
    a.meta(M::writable(hop.pool)).meta(M::writable(hop.vault0)).meta(M::writable(hop.vault1));
  }
  a.meta(M::writable(user_input))
      .meta(M::writable(user_output))
      .meta(M::readonly_signer(user))
      .meta(M::readonly(token_program));
  a.u64(kMultihopTag).u64(amount_in).u64(min_out).i64(deadline);
  a.u8(static_cast<uint8_t>(hops.size()));
  for (uint8_t d : directions) a.u8(d);
  return a.finish();
}

void build_migration_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                             const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                             const Pubkey& user_token0, const Pubkey& user_token1,
                             const Pubkey& user, const Pubkey& token_program, uint64_t amount_in,
                             uint64_t min_out) {
  const uint64_t tag =
      direction == SwapDirection::ZeroToOne ? kMigrationSwap0to1Tag : kMigrationSwap1to0Tag;
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      Data<24>(tag).u64(amount_in).u64(min_out).done());
}

// ---- N-token pools ----

Result<void> build_create_npool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                   std::span<const Pubkey> mints, const Pubkey& payer,
                                   const Pubkey& system_program, uint64_t amp, uint8_t bump,
                                   uint64_t rent_lamports) {
  ix.reset(program_id);
  if (mints.empty()) return fail(Error::NoMints);
  if (mints.size() > kMaxCreateNPoolMints) return fail(Error::TooManyInstructionAccounts);
  Appender a(ix, program_id);
  a.meta(M::writable(npool));
  for (const Pubkey& m : mints) a.meta(M::readonly(m));
  a.meta(M::writable_signer(payer)).meta(M::readonly(system_program));
  a.u64(kCreateNPoolTag)
      .u64(amp)
      .u8(static_cast<uint8_t>(mints.size()))
      .u8(bump)
      .u64(rent_lamports);
  return a.finish();
}

void build_swap_n_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                     const Pubkey& vault_from, const Pubkey& vault_to, const Pubkey& user_from,
                     const Pubkey& user_to, const Pubkey& user, const Pubkey& token_program,
                     uint8_t from, uint8_t to, uint64_t amount_in, uint64_t min_out) {
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault_from, vault_to, user_from, user_to, user, token_program),
      Data<26>(kSwapNTag).u8(from).u8(to).u64(amount_in).u64(min_out).done());
}

Result<void> build_add_liquidity_n_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                      std::span<const Pubkey> vaults, const Pubkey& lp_mint,
                                      std::span<const Pubkey> user_tokens, const Pubkey& user_lp,
                                      const Pubkey& user, const Pubkey& token_program,
                                      std::span<const uint64_t> amounts, uint64_t min_lp) {
  ix.reset(program_id);
  if (auto ok = check_token_lists(vaults.size(), user_tokens.size(), amounts.size()); !ok) {
    return ok;
  }
  Appender a(ix, program_id);
  append_npool_liquidity_accounts(a, pool, vaults, lp_mint, user_tokens, user_lp, user,
                                  token_program);
  a.u64(kAddLiquidityNTag);
  for (uint64_t amount : amounts) a.u64(amount);
  a.u64(min_lp);
  return a.finish();
}

Result<void> build_remove_liquidity_n_ix(Instruction& ix, const Pubkey& program_id,
                                         const Pubkey& pool, std::span<const Pubkey> vaults,
                                         const Pubkey& lp_mint, std::span<const Pubkey> user_tokens,
                                         const Pubkey& user_lp, const Pubkey& user,
                                         const Pubkey& token_program, uint64_t lp_amount,
                                         std::span<const uint64_t> min_amounts) {
  ix.reset(program_id);
  if (auto ok = check_token_lists(vaults.size(), user_tokens.size(), min_amounts.size()); !ok) {
    return ok;
  }
  Appender a(ix, program_id);
  append_npool_liquidity_accounts(a, pool, vaults, lp_mint, user_tokens, user_lp, user,
                                  token_program);
  a.u64(kRemoveLiquidityNTag).u64(lp_amount);
  for (uint64_t m : min_amounts) a.u64(m);
  return a.finish();
}

}  // namespace vmr

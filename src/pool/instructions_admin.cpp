/*
 * Packs the pool authority's commands into instructions. Each builder writes its tag and fields
 * into a fixed-size byte array, pairs that with an account list and hands both to
 * fill_instruction. Builders that need only the pool and one signer go through a shared helper,
 * while those with further accounts call fill_instruction themselves. No state is kept between
 * calls and values are packed as given, without range checks, so limits have to be enforced
 * elsewhere.
 */
#include "core/instruction_data.hpp"
#include "pool/instruction_accounts.hpp"
#include "pool/instructions.hpp"

// The pool authority's instructions: fees, pause, amplification, authority hand-over and the
// safety settings.

namespace vmr {
namespace {

using M = AccountMeta;

// Instructions that name only the pool (writable) and its authority (signer).
template <size_t ND>
void fill_pool_and_signer(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& signer, const std::array<uint8_t, ND>& data) {
  // The pool comes first and the signer second, the order the program expects. The signer is
  // read-only because it only authorises the change. ND is deduced from the data, so one helper
  // serves every payload length.
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(signer)}, data);
}

}  // namespace

void build_update_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, uint64_t fee_bps) {
  // The size in TaggedData counts the 8-byte tag: 8 + 8 = 16. A fee of 30 basis points (0.30%)
  // puts 1E and seven zero bytes after the tag.
  fill_pool_and_signer(ix, program_id, pool, authority,
                       TaggedData<16>(kUpdateFeeTag).u64(fee_bps).done());
}

void build_withdraw_admin_fees_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& vault0, const Pubkey& vault1,
                                  const Pubkey& authority_token0, const Pubkey& authority_token1,
                                  const Pubkey& authority, const Pubkey& token_program) {
  // Reuses the trade account list: the authority's token accounts fill the user token slots and
  // the authority signs in the user's place. The data holds no amount, so a caller cannot ask for
  // part of the fees here.
  fill_instruction(ix, program_id,
                   pool_trade_accounts(pool, vault0, vault1, authority_token0, authority_token1,
                                       authority, token_program),
                   TaggedData<8>(kWithdrawAdminFeesTag).done());
}

void build_set_paused_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, bool paused) {
  // One instruction both pauses and resumes; the byte at offset 8 tells which, 1 or 0.
  fill_pool_and_signer(ix, program_id, pool, authority,
                       TaggedData<9>(kSetPausedTag).u8(paused ? 1 : 0).done());
}

void build_commit_amp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority) {
  fill_pool_and_signer(ix, program_id, pool, authority, TaggedData<8>(kCommitAmpTag).done());
}

void build_ramp_amp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                       const Pubkey& authority, uint64_t target_amp, int64_t duration_seconds) {
  // The target sits at offset 8 and the signed duration at offset 16. A one-day ramp passes 86400,
  // not a Unix time.
  fill_pool_and_signer(ix, program_id, pool, authority,
                       TaggedData<24>(kRampAmpTag).u64(target_amp).i64(duration_seconds).done());
}

void build_stop_ramp_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& authority) {
  fill_pool_and_signer(ix, program_id, pool, authority, TaggedData<8>(kStopRampTag).done());
}

void build_initiate_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                          const Pubkey& pool, const Pubkey& authority,
                                          const Pubkey& new_authority) {
  // The proposed key is listed without a signature, so its holder need not take part yet; it signs
  // only when the transfer is completed.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::readonly_signer(authority), M::readonly(new_authority)},
      TaggedData<8>(kInitiateAuthorityTransferTag).done());
}

void build_complete_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                          const Pubkey& pool, const Pubkey& new_authority) {
  // The signer slot holds the proposed authority here, not the current one. Passing the current
  // key would build an instruction signed by the wrong party.
  fill_pool_and_signer(ix, program_id, pool, new_authority,
                       TaggedData<8>(kCompleteAuthorityTransferTag).done());
}

void build_cancel_authority_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                        const Pubkey& pool, const Pubkey& authority) {
  // Signed by the current authority, unlike completion, so the proposer can withdraw without the
  // other key.
  fill_pool_and_signer(ix, program_id, pool, authority,
                       TaggedData<8>(kCancelAuthorityTransferTag).done());
}

void build_set_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& authority, uint16_t price_dev_bps,
                                  uint16_t volume_mult, uint32_t cooldown_slots,
                                  uint32_t auto_resume_slots) {
  // The sizes add up as 8 + 2 + 2 + 4 + 4 = 20, with fields at offsets 8, 10, 12 and 16.
  // Neighbouring fields share a width, so swapping two of them would still compile and keep the
  // length while changing the meaning.
  fill_pool_and_signer(ix, program_id, pool, authority,
                       TaggedData<20>(kSetCircuitBreakerTag)
                           .u16(price_dev_bps)
                           .u16(volume_mult)
                           .u32(cooldown_slots)
                           .u32(auto_resume_slots)
                           .done());
}

void build_reset_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                    const Pubkey& authority) {
  fill_pool_and_signer(ix, program_id, pool, authority,
                       TaggedData<8>(kResetCircuitBreakerTag).done());
}

void build_set_rate_limit_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                             const Pubkey& authority, uint64_t max_volume, uint32_t max_swaps) {
  // Also 20 bytes (8 + 8 + 4), the same length as the circuit breaker data, so the tag is what
  // tells the two layouts apart.
  fill_pool_and_signer(ix, program_id, pool, authority,
                       TaggedData<20>(kSetRateLimitTag).u64(max_volume).u32(max_swaps).done());
}

void build_set_oracle_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& authority, const Pubkey& oracle,
                         uint32_t max_staleness_seconds, uint16_t max_dev_bps) {
  // The feed goes in as a third, read-only account, so its address takes no room in the data. With
  // 60 seconds and 100 basis points, the six bytes after the tag are 3C 00 00 00 64 00, giving 14
  // in all with no padding.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::readonly_signer(authority), M::readonly(oracle)},
      TaggedData<14>(kSetOracleTag).u32(max_staleness_seconds).u16(max_dev_bps).done());
}

}  // namespace vmr

// Builders of the protocol program's ML-brain instructions as the `ml` commands send them: init,
// config, train and apply. Each takes the program id it addresses and fills the caller's
// Instruction completely; every layout is fixed, so none can fail.
//
// Tags are eight ASCII letters read as a big-endian number and written little-endian, so their
// wire bytes spell the word backwards ("initmlbr" travels as "rblmtini").
// Account lists below: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

inline constexpr uint64_t kMlInitTag = 0x696E69746D6C6272;    // "initmlbr"
inline constexpr uint64_t kMlConfigTag = 0x6366676D6C627261;  // "cfgmlbra"
inline constexpr uint64_t kMlTrainTag = 0x747261696E6D6C00;   // "trainml"
inline constexpr uint64_t kMlApplyTag = 0x6170706C796D6C00;   // "applyml"

// Iterations of every training batch the command asks for.
inline constexpr uint16_t kMlTrainIterations = 50;

// The fee and amplification bounds of a new brain.
struct MlBrainBounds {
  bool is_stable = true;
  uint16_t min_fee = 10;  // bps
  uint16_t max_fee = 100;
  uint32_t min_amp = 100;
  uint32_t max_amp = 5000;
  uint8_t fee_step = 5;
  uint16_t amp_step = 50;
};

// Init. Accounts: brain (sw; a fresh key pair, no account creation before it), pool (w),
// payer (sw), System program (-). Data (24 bytes): tag, is stable u8, min fee u16, max fee u16,
// min amp u32, max amp u32, fee step u8, amp step u16.
void build_ml_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                      const Pubkey& pool, const Pubkey& payer, const MlBrainBounds& bounds);

// Config. Accounts: brain (w), pool (-), payer (s). Data (10 bytes): tag, enabled u8,
// auto-apply u8.
void build_ml_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                        const Pubkey& pool, const Pubkey& payer, bool enabled, bool auto_apply);

// Train. Accounts: brain (w), `pool` or else the brain again (w), payer (s), then the farm (w)
// and the lottery (w) when given: 3, 4 or 5 accounts. Data (18 bytes): tag, iterations u16
// (always kMlTrainIterations), `train_constant` u64.
void build_ml_train_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                       const std::optional<Pubkey>& pool, const Pubkey& payer,
                       const std::optional<Pubkey>& farm, const std::optional<Pubkey>& lottery,
                       uint64_t train_constant);

// Apply; the tool server sends the same layout. Accounts: brain (w), `pool` or else the brain
// again (w), payer (s). Data (9 bytes): tag, action code u8 (0..8).
void build_ml_apply_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                       const std::optional<Pubkey>& pool, const Pubkey& payer, uint8_t action);

}  // namespace vmr

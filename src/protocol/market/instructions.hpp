// The instructions `vmr market` sends. A market lives in a slot of the global virtual-pool
// account: it is created with the virtual-pool create instruction carrying a pool kind (1 for a
// prediction market, 2 for a binary option), a prediction market is resolved by its creator with
// the graduate instruction carrying the outcome (build_vpool_graduate_outcome_ix), and a binary
// option by anyone with its own instruction naming the oracle account the program reads.
//
// Data opens with the 8-byte tag written little-endian; integers are little-endian unless said
// otherwise. Accounts of all four: global (w), the signer (sw), then System (-) or, for
// resolve-option, the oracle account (-).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "protocol/market/terms.hpp"
#include "protocol/vpool/instructions.hpp"

namespace vmr {

inline constexpr uint64_t kMarketResolveOptionTag = 0x766c6f7365726f62;

inline constexpr std::string_view kPredictionMarketSymbol = "PRED";
inline constexpr std::string_view kBinaryOptionSymbol = "OPTN";

// Every market's curve has this slope, and its creator keeps no allocation.
inline constexpr uint64_t kMarketSlope = 1000;

// Size of the create-option data: the 202 bytes of the create layout, the four term bytes at
// 202..206 and the i64 expiry at 207. It is past what one instruction may carry (208 bytes).
inline constexpr size_t kBinaryOptionDataSize = 215;

// What a prediction market is created with (build_vpool_create_ix): the question as its name
// (the program keeps its first 32 bytes), symbol "PRED", the YES share's starting price in the
// base price, slope 1000, the shares as the supply, no creator allocation, kind 1.
VpoolCreateParams prediction_market_params(std::string_view question, uint64_t base_price,
                                           uint64_t supply);

// The whole data of a binary option's create instruction (kBinaryOptionDataSize bytes): the
// create layout with symbol "OPTN", the threshold in the base-price field and kind 2; then the
// condition code at 202, the oracle data offset big-endian at 203 (high byte) and 204 (low
// byte), the data length at 205, the oracle program index at 206, and the expiry i64 at 207.
std::vector<uint8_t> market_option_data(std::string_view question, uint64_t threshold,
                                        uint64_t supply, const OptionTerms& terms, int64_t expiry);

// Fills `ix` with the create-option instruction whose data is `data`. Error:
// InstructionDataTooLong when the data is past 208 bytes, as the whole option data is: the
// instruction is then left without data, so nothing with a cut expiry can be sent.
[[nodiscard]] Result<void> build_market_option_ix(Instruction& ix, const Pubkey& program_id,
                                                  const Pubkey& global, const Pubkey& creator,
                                                  std::span<const uint8_t> data);

// Resolve a binary option. Data (12 bytes): tag; slot index u32 at 8. Accounts: global (w),
// resolver (sw), the oracle account (-).
void build_market_resolve_option_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                    const Pubkey& resolver, const Pubkey& oracle_account,
                                    uint32_t slot);

}  // namespace vmr

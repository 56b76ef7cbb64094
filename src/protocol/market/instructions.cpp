/*
 * Builds the parameters, data and account lists for prediction markets and binary options. Both
 * kinds are created through the same vpool layout and are told apart by their symbol and pool
 * kind. For an option, market_option_data must run first, and its bytes are then handed to
 * build_market_option_ix, which may refuse them. Resolving an option has a small instruction of
 * its own.
 */
#include "protocol/market/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {

VpoolCreateParams prediction_market_params(std::string_view question, uint64_t base_price,
                                           uint64_t supply) {
  // Only the question, price and supply vary between markets. The slope is fixed and the creator's
  // share is zero.
  return VpoolCreateParams{.name = question,
                           .symbol = kPredictionMarketSymbol,
                           .base_price = base_price,
                           .slope = kMarketSlope,
                           .total_supply = supply,
                           .creator_pct = 0,
                           .pool_kind = kVpoolKindPredictionMarket};
}

std::vector<uint8_t> market_option_data(std::string_view question, uint64_t threshold,
                                        uint64_t supply, const OptionTerms& terms, int64_t expiry) {
  // An option has no starting price, so its threshold travels in the base price field: a threshold
  // of 5 is stored at byte 176, where a market keeps its price.
  const auto head = vpool_create_data(VpoolCreateParams{.name = question,
                                                        .symbol = kBinaryOptionSymbol,
                                                        .base_price = threshold,
                                                        .slope = kMarketSlope,
                                                        .total_supply = supply,
                                                        .creator_pct = 0,
                                                        .pool_kind = kVpoolKindBinaryOption});
  // The shared head fills bytes 0 to 201. It is copied into a vector because the option's own
  // fields are appended behind it.
  std::vector<uint8_t> data(head.begin(), head.end());
  // The order of these appends is the layout: condition at 202, oracle offset at 203 and 204,
  // length at 205, program at 206, expiry from 207. Moving one shifts what the program reads.
  data.push_back(static_cast<uint8_t>(terms.condition));
  // High byte first, unlike the other numbers in this data: 300 is 0x012C and is stored as 01 2C.
  data.push_back(static_cast<uint8_t>(terms.oracle_offset >> 8));
  data.push_back(static_cast<uint8_t>(terms.oracle_offset & 0xFF));
  data.push_back(terms.oracle_length);
  data.push_back(terms.oracle_program);
  // Made unsigned so the shifts below work on plain bits. A negative value keeps its two's
  // complement form: -2 becomes FE followed by seven FF bytes.
  const auto stamp = static_cast<uint64_t>(expiry);
  // Low byte first, so an expiry of 9 is stored as 09 and seven zero bytes.
  for (size_t i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(stamp >> (8 * i)));
  return data;
}

Result<void> build_market_option_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                    const Pubkey& creator, std::span<const uint8_t> data) {
  // The accounts are told apart by their place in the list, so the order must stay. The creator is
  // both writable and a signer.
  const std::array<AccountMeta, 3> accounts = {AccountMeta::writable(global),
                                               AccountMeta::writable_signer(creator),
                                               AccountMeta::readonly(kSystemProgramId)};
  ix.reset(program_id);
  if (auto added = ix.add_accounts(accounts); !added) return added;
  // The data is added last and its result passed on, so the caller learns when the bytes do not
  // fit. After a failure `ix` must not be sent.
  return ix.add_data(data);
}

void build_market_resolve_option_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                    const Pubkey& resolver, const Pubkey& oracle_account,
                                    uint32_t slot) {
  // The same first two places as in creation, but the third holds the oracle account, readonly
  // because it is only read from.
  const std::array<AccountMeta, 3> accounts = {AccountMeta::writable(global),
                                               AccountMeta::writable_signer(resolver),
                                               AccountMeta::readonly(oracle_account)};
  // The data is the tag and then the slot. No outcome is included, since the program works it out
  // from the oracle account.
  fill_instruction(ix, program_id, accounts,
                   TaggedData<12>(kMarketResolveOptionTag).u32(slot).done());
}

}  // namespace vmr

#include "protocol/market/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

constexpr size_t kCreateDataSize = 202;
constexpr size_t kNameSize = 32;
constexpr size_t kSymbolSize = 8;
constexpr size_t kUriSize = 128;

// A text's first `size` bytes, zero-filled.
template <size_t N>
void put_text(InstructionData<N>& data, std::string_view text, size_t size) {
  for (size_t i = 0; i < size; ++i) data.u8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// The create layout that both kinds of market share.
std::array<uint8_t, kCreateDataSize> market_create_data(std::string_view question,
                                                        std::string_view symbol, uint64_t price,
                                                        uint64_t supply, uint8_t kind) {
  TaggedData<kCreateDataSize> data(kMarketCreateTag);
  put_text(data, question, kNameSize);
  put_text(data, symbol, kSymbolSize);
  put_text(data, {}, kUriSize);
  data.u64(price).u64(kMarketSlope).u64(supply).u8(0).u8(kind);
  return data.done();
}

std::array<AccountMeta, 3> create_accounts(const Pubkey& global, const Pubkey& creator) {
  return {AccountMeta::writable(global), AccountMeta::writable_signer(creator),
          AccountMeta::readonly(kSystemProgramId)};
}

}  // namespace

void build_market_create_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                            const Pubkey& creator, std::string_view question, uint64_t base_price,
                            uint64_t supply) {
  fill_instruction(ix, program_id, create_accounts(global, creator),
                   market_create_data(question, kPredictionMarketSymbol, base_price, supply,
                                      kPredictionMarketKind));
}

std::vector<uint8_t> market_option_data(std::string_view question, uint64_t threshold,
                                        uint64_t supply, const OptionTerms& terms, int64_t expiry) {
  const auto head =
      market_create_data(question, kBinaryOptionSymbol, threshold, supply, kBinaryOptionKind);
  std::vector<uint8_t> data(head.begin(), head.end());
  data.push_back(static_cast<uint8_t>(terms.condition));
  data.push_back(static_cast<uint8_t>(terms.oracle_offset >> 8));
  data.push_back(static_cast<uint8_t>(terms.oracle_offset & 0xFF));
  data.push_back(terms.oracle_length);
  data.push_back(terms.oracle_program);
  const auto stamp = static_cast<uint64_t>(expiry);
  for (size_t i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(stamp >> (8 * i)));
  return data;
}

Result<void> build_market_option_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                    const Pubkey& creator, std::span<const uint8_t> data) {
  ix.reset(program_id);
  if (auto added = ix.add_accounts(create_accounts(global, creator)); !added) return added;
  return ix.add_data(data);
}

void build_market_resolve_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                             const Pubkey& oracle, uint32_t slot, uint8_t outcome) {
  fill_instruction(ix, program_id, create_accounts(global, oracle),
                   TaggedData<14>(kMarketResolveTag).u32(slot).u8(0).u8(outcome).done());
}

void build_market_resolve_option_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                    const Pubkey& resolver, const Pubkey& oracle_account,
                                    uint32_t slot) {
  const std::array<AccountMeta, 3> accounts = {AccountMeta::writable(global),
                                               AccountMeta::writable_signer(resolver),
                                               AccountMeta::readonly(oracle_account)};
  fill_instruction(ix, program_id, accounts,
                   TaggedData<12>(kMarketResolveOptionTag).u32(slot).done());
}

}  // namespace vmr

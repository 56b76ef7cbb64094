/*
 * Builds call data in fixed-size arrays. A builder zero-fills its array, writes the selector into
 * the first 4 bytes and then fills 32-byte words through word_at; the put_ helpers write just the
 * bytes that carry a value, so the padding around them rests on that zero fill. The coin id hash
 * is the exception: auto_vp_id packs its fields back to back, without a selector or words.
 */
#include "trading/evm/calldata.hpp"

#include <algorithm>
#include <cstring>

#include "core/keccak.hpp"

namespace vmr::evm {
namespace {

// Word `index` after the selector.
uint8_t* word_at(std::span<uint8_t> data, size_t index) { return data.data() + 4 + 32 * index; }

// The last 16 bytes get the value, lowest byte at 31: 5000000 (0x4c4b40) ends the word in 4c 4b
// 40.
void put_u128(uint8_t* word, u128 value) {
  for (size_t i = 0; i < 16; ++i) word[31 - i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_address(uint8_t* word, const EvmAddress& address) {
  std::memcpy(word + 12, address.data(), address.size());
}

// A text left-aligned in `width` bytes, zero-padded (and cut to the width).
void put_text(uint8_t* out, std::string_view text, size_t width) {
  std::memcpy(out, text.data(), std::min(text.size(), width));
}

void put_selector(std::span<uint8_t> data, const Selector& selector) {
  std::copy(selector.begin(), selector.end(), data.begin());
}

}  // namespace

std::array<uint8_t, 68> approve_call_data(const EvmAddress& spender, u128 amount) {
  std::array<uint8_t, 68> data{};
  put_selector(data, kApproveSelector);
  put_address(word_at(data, 0), spender);
  put_u128(word_at(data, 1), amount);
  return data;
}

std::array<uint8_t, 100> trade_call_data(bool is_buy, const VpId& vp_id, u128 amount,
                                         u128 min_out) {
  std::array<uint8_t, 100> data{};
  put_selector(data, is_buy ? kBuySelector : kSellSelector);
  std::copy(vp_id.begin(), vp_id.end(), word_at(data, 0));
  put_u128(word_at(data, 1), amount);
  put_u128(word_at(data, 2), min_out);
  return data;
}

std::array<uint8_t, 36> vp_id_call_data(const Selector& selector, const VpId& vp_id) {
  std::array<uint8_t, 36> data{};
  put_selector(data, selector);
  std::copy(vp_id.begin(), vp_id.end(), word_at(data, 0));
  return data;
}

std::array<uint8_t, 516> create_vpool_call_data(const CreateVPoolArgs& args) {
  // The head holds 12 words; the name's length and bytes follow at word 12, the symbol's at 14.
  constexpr u128 kNameOffset = 12 * 32;
  // Offsets count from the first byte after the selector, as word_at does: 384 and 448 are the
  // starts of words 12 and 14.
  constexpr u128 kSymbolOffset = 14 * 32;
  // Clamped as put_text clamps, so a length word never claims more bytes than were copied.
  const size_t name_len = std::min(args.name.size(), kMaxNameBytes);
  const size_t symbol_len = std::min(args.symbol.size(), kMaxSymbolBytes);
  std::array<uint8_t, 516> data{};
  put_selector(data, kCreateVPoolSelector);
  std::copy(args.vp_id.begin(), args.vp_id.end(), word_at(data, 0));
  put_u128(word_at(data, 1), kNameOffset);
  put_u128(word_at(data, 2), kSymbolOffset);
  put_address(word_at(data, 3), args.quote);
  put_u128(word_at(data, 4), args.base);
  put_u128(word_at(data, 5), args.slope);
  put_u128(word_at(data, 6), args.supply);
  // word 7 stays 0
  put_u128(word_at(data, 8), args.expiry_secs);
  put_u128(word_at(data, 9), args.grad_target);
  put_u128(word_at(data, 10), args.grad_target);
  put_u128(word_at(data, 11), args.decimals);
  put_u128(word_at(data, 12), name_len);
  put_text(word_at(data, 13), args.name, kMaxNameBytes);
  put_u128(word_at(data, 14), symbol_len);
  put_text(word_at(data, 15), args.symbol, kMaxSymbolBytes);
  return data;
}

VpId auto_vp_id(std::string_view name, std::string_view symbol, const EvmAddress& creator,
                uint64_t nonce) {
  // 32 + 16 + 20 + 8 bytes: the symbol starts at 32, the creator at 48 and the nonce at 68. The
  // fixed widths keep "ab" + "c" and "a" + "bc" from packing to the same bytes.
  std::array<uint8_t, 76> packed{};
  put_text(packed.data(), name, kMaxNameBytes);
  put_text(packed.data() + 32, symbol, kMaxSymbolBytes);
  std::memcpy(packed.data() + 48, creator.data(), creator.size());
  for (size_t i = 0; i < 8; ++i) packed[68 + i] = static_cast<uint8_t>(nonce >> (8 * (7 - i)));
  return keccak256(packed);
}

}  // namespace vmr::evm

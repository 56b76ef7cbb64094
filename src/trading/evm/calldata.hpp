// Call data of the launchpad's contract calls and of the quote token's approve: a 4-byte selector,
// then 32-byte big-endian words, addresses right-aligned in theirs, amounts as u128 values
// right-aligned in theirs. The launchpad dispatches on these raw selectors.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/little_endian.hpp"
#include "trading/evm/transaction.hpp"

namespace vmr::evm {

using Selector = std::array<uint8_t, 4>;
using VpId = std::array<uint8_t, 32>;

inline constexpr Selector kApproveSelector = {0x09, 0x5e, 0xa7, 0xb3};
inline constexpr Selector kBuySelector = {0xfc, 0x18, 0xd0, 0x34};
inline constexpr Selector kSellSelector = {0x7f, 0x8f, 0x06, 0x41};
inline constexpr Selector kCreateVPoolSelector = {0x37, 0x2e, 0x62, 0x26};
inline constexpr Selector kVpoolInfoSelector = {0x74, 0x37, 0xcf, 0x97};
inline constexpr Selector kVpoolMetaSelector = {0xdd, 0x41, 0xbb, 0xe7};

// The longest name and symbol a coin may have: each fits one word of createVPool's call data.
inline constexpr size_t kMaxNameBytes = 32;
inline constexpr size_t kMaxSymbolBytes = 16;

// approve(spender, amount) of the quote token: 68 bytes.
std::array<uint8_t, 68> approve_call_data(const EvmAddress& spender, u128 amount);

// The launchpad's buy (vpId, quote amount in, minimum tokens out) or sell (vpId, tokens in,
// minimum quote out): 100 bytes.
std::array<uint8_t, 100> trade_call_data(bool is_buy, const VpId& vp_id, u128 amount, u128 min_out);

// A selector followed by a coin id (vpoolInfo, vpoolMeta): 36 bytes.
std::array<uint8_t, 36> vp_id_call_data(const Selector& selector, const VpId& vp_id);

struct CreateVPoolArgs {
  VpId vp_id{};
  std::string_view name;    // 1 to kMaxNameBytes bytes
  std::string_view symbol;  // 1 to kMaxSymbolBytes bytes
  EvmAddress quote{};
  uint64_t base = 8;
  uint64_t slope = 42;
  u128 supply = 0;  // token base units
  uint64_t expiry_secs = 0;
  u128 grad_target = 0;  // quote base units
  uint8_t decimals = 0;
};

// createVPool: 516 bytes. The name and symbol must be within their bounds (the caller checks);
// longer ones are cut to their word.
std::array<uint8_t, 516> create_vpool_call_data(const CreateVPoolArgs& args);

// The coin id chosen when none is given: Keccak-256 over the name zero-padded to 32 bytes, the
// symbol zero-padded to 16, the creator's address and its pending nonce as 8 big-endian bytes.
VpId auto_vp_id(std::string_view name, std::string_view symbol, const EvmAddress& creator,
                uint64_t nonce);

}  // namespace vmr::evm

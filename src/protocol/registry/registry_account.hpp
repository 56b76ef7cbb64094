// What the client reads of the pool registry account: its authority, its pool count and the pool
// entries the data holds. Offsets from the start of the account data, integers little-endian:
// magic "REGISTRY" 0 (8; not checked here), authority 8 (32), pool count u16 80, entry i at
// 82 + 32 x i; an all-zero entry is an empty slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

// The magic of a registry account, by which the tool server's listing finds them.
inline constexpr std::string_view kRegistryMagic = "REGISTRY";
inline constexpr size_t kRegistryHeaderBytes = 82;

struct PoolRegistryAccount {
  Pubkey authority;
  uint16_t pool_count = 0;      // as the account states it; may exceed `entries.size()`
  std::vector<Pubkey> entries;  // every entry the data holds whole, in slot order
};

// InvalidDataSize for data shorter than 82 bytes; a partial entry at the end is left out.
Result<PoolRegistryAccount> parse_pool_registry_account(std::span<const uint8_t> data);

}  // namespace vmr

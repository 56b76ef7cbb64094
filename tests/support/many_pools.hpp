// Fifty thousand pools as a node lists them: the pools' fields, and the getProgramAccounts reply
// that lists them, for tests of the terminal application at that scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base58.hpp"
#include "support/account_fixtures.hpp"

namespace vmr::testing {

inline constexpr size_t kManyPools = 50'000;

// The key `fill` (fixture_key) with pool number `i` in its last four bytes.
Pubkey many_pools_key(uint8_t fill, size_t i);

// Pool i: its own token against one of three quote tokens, balances that repeat every 997 pools
// (equal TVLs, kept in the listing's order), every tenth pool empty, a third of them stable.
PoolFields many_pools_fields(size_t i);

// The JSON-RPC reply of a getProgramAccounts that lists pools 0 .. count - 1 (base64 data, owned
// by `program`, addresses counted up from fixture_key(0x71)'s text), as a node sends it.
std::string many_pools_listing(const Pubkey& program, size_t count = kManyPools);

}  // namespace vmr::testing

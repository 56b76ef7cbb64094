// Accounts for the local node's preload call (`POST /admin/accounts`), written as the node's
// fixture schema wants them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base58.hpp"

namespace vmr::testing {

// One account: {"address","owner","lamports","data" (base64),"executable":false}.
std::string node_account_json(const Pubkey& address, const Pubkey& owner,
                              std::span<const uint8_t> data, uint64_t lamports = 10'000'000);

// The accounts as one JSON array.
std::string node_accounts_json(const std::vector<std::string>& accounts);

}  // namespace vmr::testing

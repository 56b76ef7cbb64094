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

// One element of a getProgramAccounts reply as a node writes it (base64 data), for replies that
// the node would not give on its own.
std::string listed_account_json(const Pubkey& address, const Pubkey& owner,
                                std::span<const uint8_t> data);

// The `POST /admin/faults` body that makes the node's next getProgramAccounts reply list
// `elements` (listed_account_json texts), whatever the request asked for.
std::string program_accounts_reply_fault(const std::vector<std::string>& elements);

}  // namespace vmr::testing

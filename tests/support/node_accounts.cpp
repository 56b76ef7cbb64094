#include "support/node_accounts.hpp"

#include "core/base64.hpp"

namespace vmr::testing {

std::string node_account_json(const Pubkey& address, const Pubkey& owner,
                              std::span<const uint8_t> data, uint64_t lamports) {
  return R"({"address":")" + to_base58(address) + R"(","owner":")" + to_base58(owner) +
         R"(","lamports":)" + std::to_string(lamports) + R"(,"data":")" + base64_encode(data) +
         R"(","executable":false})";
}

std::string node_accounts_json(const std::vector<std::string>& accounts) {
  std::string json = "[";
  for (size_t i = 0; i < accounts.size(); ++i) {
    if (i > 0) json += ",";
    json += accounts[i];
  }
  return json + "]";
}

}  // namespace vmr::testing

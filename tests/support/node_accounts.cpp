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

std::string listed_account_json(const Pubkey& address, const Pubkey& owner,
                                std::span<const uint8_t> data) {
  return R"({"account":{"data":[")" + base64_encode(data) +
         R"(","base64"],"executable":false,"lamports":10000000,"owner":")" + to_base58(owner) +
         R"(","rentEpoch":0,"space":)" + std::to_string(data.size()) + R"(},"pubkey":")" +
         to_base58(address) + R"("})";
}

std::string program_accounts_reply_fault(const std::vector<std::string>& elements) {
  return R"({"method":"getProgramAccounts","result":)" + node_accounts_json(elements) + "}";
}

}  // namespace vmr::testing

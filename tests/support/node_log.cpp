#include "support/node_log.hpp"

#include <nlohmann/json.hpp>

namespace vmr::testing {

std::vector<LoggedTransaction> parse_node_log(std::string_view log_text) {
  const auto log = nlohmann::json::parse(log_text);
  std::vector<LoggedTransaction> out;
  for (const auto& t : log["transactions"]) {
    LoggedTransaction tx;
    tx.kind = t.value("kind", "");
    const auto& outcome = t["outcome"];
    tx.signature = t["signature"].is_string() ? t["signature"].get<std::string>() : "";
    tx.landed = tx.kind == "send" && outcome.contains("err") && outcome["err"].is_null();
    if (outcome.contains("preBalances") && !outcome["preBalances"].empty()) {
      tx.payer_sol =
          outcome["postBalances"][0].get<int64_t>() - outcome["preBalances"][0].get<int64_t>();
    }
    for (const auto& ix : t["instructions"]) {
      LoggedInstruction li;
      li.program = ix.value("programId", "");
      li.data = ix.value("data", "");
      li.protocol = ix.value("protocol", false);
      for (const auto& index : ix["accounts"]) {
        const auto& key = t["accountKeys"][index.get<size_t>()];
        std::string flags;
        if (key.value("signer", false)) flags += 's';
        if (key.value("writable", false)) flags += 'w';
        li.accounts.push_back({key.value("pubkey", ""), flags.empty() ? "-" : flags});
      }
      tx.instructions.push_back(std::move(li));
    }
    out.push_back(std::move(tx));
  }
  return out;
}

std::vector<LoggedInstruction> landed_instructions(std::string_view log_text, bool protocol_only) {
  std::vector<LoggedInstruction> out;
  for (const auto& tx : parse_node_log(log_text)) {
    if (!tx.landed) continue;
    for (const auto& ix : tx.instructions) {
      if (!protocol_only || ix.protocol) out.push_back(ix);
    }
  }
  return out;
}

size_t count_transactions_with(std::string_view log_text, std::string_view kind,
                               std::string_view hex_prefix) {
  size_t n = 0;
  for (const auto& tx : parse_node_log(log_text)) {
    if (tx.kind != kind) continue;
    for (const auto& ix : tx.instructions) {
      if (ix.data.starts_with(hex_prefix)) {
        ++n;
        break;
      }
    }
  }
  return n;
}

}  // namespace vmr::testing

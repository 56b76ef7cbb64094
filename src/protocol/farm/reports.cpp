// `vmr farm list`, `show` and `positions`: the read-only reports over farm and position accounts.
#include "protocol/farm/reports.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/farm_account.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"
#include "protocol/farm/apr.hpp"

namespace vmr {
namespace {

// LP tokens have 9 decimals; the reports show staked amounts in whole tokens.
double whole_lp(uint64_t raw) { return static_cast<double>(raw) / 1e9; }

constexpr std::string_view kListHeader =
    "Farm Address                                  | Pool                                          "
    "| Staked         | APR\n"
    "----------------------------------------------+-----------------------------------------------"
    "+----------------+-------\n";

constexpr std::string_view kPositionsHeader =
    "Farm                                          | Staked         | Pending Rewards\n"
    "----------------------------------------------+----------------+----------------\n";

}  // namespace

CommandResult farm_list(const Context& ctx, Args words) {
  static constexpr OptionSpec kOptions[] = {{"--pool", OptionKind::Value}};
  auto scanned = scan_options(words, 0, kOptions);
  if (!scanned) return fail(scanned.error());
  // A pool that does not decode lists every farm.
  std::optional<Pubkey> pool_filter;
  if (auto text = scanned->value("--pool")) {
    if (auto key = pubkey_from_base58(*text)) pool_filter = *key;
  }

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = rpc_client_for(*config);

  eprint("Fetching farms from {}...\n\n", config->network);
  const std::array filters = {
      AccountFilter::data_size(kFarmListDataSize),
      AccountFilter::memcmp(
          0, std::span(reinterpret_cast<const uint8_t*>(kFarmMagic.data()), kFarmMagic.size())),
  };
  auto accounts = rpc_get_program_accounts(client, config->program_id, std::span(filters));
  if (!accounts) {
    eprint("Error fetching farms: error.{}\n", error_name(accounts.error()));
    return fail(read_failure_error(accounts.error(), Error::RpcError));
  }
  if (accounts->empty()) {
    stderr_write("No farms found.\n");
    return {};
  }

  stderr_write(kListHeader);
  size_t rows = 0;
  for (const ProgramAccount& account : *accounts) {
    auto farm = parse_farm_account(account.data);
    if (!farm) continue;
    if (pool_filter && farm->pool != *pool_filter) continue;
    eprint("{} | {} | {:>14.4f} | {}\n", to_base58(account.pubkey), to_base58(farm->pool),
           whole_lp(farm->total_staked), farm_list_apr_text(farm->reward_rate, farm->total_staked));
    ++rows;
  }
  eprint("\nFound {} farm(s)\n", rows);
  return {};
}

CommandResult farm_show(const Context& ctx, Args words) {
  auto address = required_address_word(
      words, {.missing = "Error: Farm address required\n",
              .usage = "Usage: vmr farm show <address>\n",
              .invalid = {"Error: Invalid farm address: {word}\n", Error::InvalidAddress}});
  if (!address) return address.error();
  const std::string_view text = words[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = rpc_client_for(*config);

  static constexpr PoolReadWording kShowFarmRead{
      .fetch_failed = "Error fetching farm: {error}\n",
      .fetch_failed_result = Error::RpcError,
      .not_found = "Farm not found: {pool}\n",
      .not_found_result = Error::AccountNotFound,
      .invalid = {},
  };
  auto data = read_pool_data(client, config->program_id, *address, text, kShowFarmRead);
  if (!data) return fail(data.error());
  auto farm = parse_farm_account(*data);
  if (!farm) {
    eprint("Error parsing farm data: error.{}\n", error_name(farm.error()));
    return fail(Error::InvalidArgument);
  }

  constexpr size_t kWidth = 15;
  stderr_write("=== FARM DETAILS ===\n");
  print_field("Address:", kWidth, text);
  print_field("Pool:", kWidth, to_base58(farm->pool));
  print_field("Reward Mint:", kWidth, to_base58(farm->reward_mint));
  print_newline();
  print_field("Reward Rate:", kWidth, fmt::format("{} per second", farm->reward_rate));
  print_field("Total Staked:", kWidth,
              fmt::format("{} ({:.4f} tokens)", farm->total_staked, whole_lp(farm->total_staked)));
  print_field("Start Time:", kWidth, fmt::format("{}", farm->start_time));
  print_field("End Time:", kWidth, fmt::format("{}", farm->end_time));
  print_field("Last Update:", kWidth, fmt::format("{}", farm->last_update));
  if (auto apr = farm_apr_percent(farm->reward_rate, farm->total_staked)) {
    print_newline();
    print_field("Estimated APR:", kWidth, fmt::format("{:.2f}%", *apr));
  }
  return {};
}

CommandResult farm_positions(const Context& ctx, Args words) {
  auto wallet = required_address_word(
      words, {.missing = "Error: Wallet address required\n",
              .usage = "Usage: vmr farm positions <wallet>\n",
              .invalid = {"Error: Invalid wallet address: {word}\n", Error::InvalidAddress}});
  if (!wallet) return wallet.error();
  const std::string_view text = words[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = rpc_client_for(*config);

  eprint("Fetching farming positions for {}...\n\n", text);
  const std::array filters = {
      AccountFilter::data_size(kUserFarmListDataSize),
      AccountFilter::memcmp(0, std::span(reinterpret_cast<const uint8_t*>(kUserFarmMagic.data()),
                                         kUserFarmMagic.size())),
      AccountFilter::memcmp(kUserFarmOwnerOffset, wallet->bytes),
  };
  auto accounts = rpc_get_program_accounts(client, config->program_id, std::span(filters));
  if (!accounts) {
    eprint("Error fetching positions: error.{}\n", error_name(accounts.error()));
    return fail(read_failure_error(accounts.error(), Error::RpcError));
  }
  if (accounts->empty()) {
    stderr_write("No farming positions found for this wallet.\n");
    return {};
  }

  stderr_write(kPositionsHeader);
  for (const ProgramAccount& account : *accounts) {
    auto position = parse_user_farm_position_account(account.data);
    if (!position) continue;
    eprint("{} | {:>14.4f} | (query farm)\n", to_base58(position->farm),
           whole_lp(position->staked));
  }
  // Every account the node returned counts, also those that did not decode.
  eprint("\nFound {} position(s)\n", accounts->size());
  return {};
}

}  // namespace vmr

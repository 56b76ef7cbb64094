/*
 * Answers questions about a wallet by settling an address, loading the config, reading from the
 * node and printing a report. The address comes first, so a bad word is refused before any network
 * work starts. Some handlers insist on a typed address, while staking and activity fall back on
 * the store's active wallet through active_wallet_address, which the one-wallet portfolio uses as
 * well. The ATA derivation stands apart: it is computed from its two words alone.
 */
#include "protocol/wallet/queries.hpp"

#include <array>
#include <optional>
#include <string>

#include "core/accounts/farm_account.hpp"
#include "core/box_table.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "protocol/orderbook/format.hpp"
#include "protocol/wallet/balance_lines.hpp"
#include "protocol/wallet/lp_positions.hpp"
#include "protocol/wallet/wallet_common.hpp"

namespace vmr {
namespace {

constexpr uint8_t kActionStaking = 62;
constexpr uint8_t kActionActivity = 63;
constexpr size_t kActivitySignatureShown = 30;  // bytes of each signature a row shows

// Turns an empty word list into "nothing typed", which is what makes typed_or_active_address go to
// the store.
std::optional<std::string_view> first_word(const std::vector<std::string_view>& words) {
  if (words.empty()) return std::nullopt;
  return words.front();
}

// The wallet `staking` and `activity` look at: the typed address, else the store's active wallet.
Result<Pubkey> typed_or_active_address(const Settings& settings,
                                       std::optional<std::string_view> typed,
                                       std::optional<std::string_view> password) {
  // A typed word that does not parse is an error and does not fall back to the active wallet;
  // otherwise a mistyped address would quietly report on a different wallet.
  if (typed) {
    auto key = pubkey_from_base58(*typed);
    if (!key) {
      eprint("Error: Invalid address\n");
      return fail(Error::InvalidAddress);
    }
    return key;
  }
  return active_wallet_address(settings, password);
}

// The address a query names as its first word.
constexpr std::string_view kWalletAddressRequiredLine = "Error: wallet address required\n";
constexpr WordRefusal kWalletAddressRefusal{"Error: Invalid wallet address\n",
                                            Error::InvalidAddress};
// Shared by the handlers that print no usage line; wallet_show builds its own wording because it
// adds one.
constexpr AddressWording kQueryWording{.missing = kWalletAddressRequiredLine,
                                       .missing_error = Error::InvalidArgument,
                                       .invalid = kWalletAddressRefusal};

}  // namespace

Result<Pubkey> active_wallet_address(const Settings& settings,
                                     std::optional<std::string_view> password) {
  auto store = load_wallet_store_reporting(wallet_password(settings, password));
  if (!store) return fail(store.error());
  // The active index is checked against the entry count as well as the store for emptiness,
  // because the last line indexes entries with it: an index of 3 in a store of three wallets is
  // refused here instead of reading past the end.
  if (store->entries.empty() || store->active >= store->entries.size()) {
    eprint("Error: No active wallet\n");
    return fail(Error::NoWallets);
  }
  return store->entries[store->active].pubkey;
}

CommandResult wallet_show(const Context& ctx, Args words) {
  auto owner = required_address_word(words, {.missing = kWalletAddressRequiredLine,
                                             .usage = "Usage: vmr wallet show <address>\n",
                                             .invalid = kWalletAddressRefusal});
  // The error side already holds what a command returns, so it is not wrapped in fail() as the
  // config error below is.
  if (!owner) return owner.error();
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  // Reading words[0] relies on required_address_word having refused an empty word list. The
  // heading comes out before the balance is read, so a failed read still shows which address was
  // asked about.
  eprint("=== WALLET INFO ===\nAddress: {}\n", words[0]);
  auto lamports = rpc_get_balance_default(ctx.rpc_client(*config), *owner);
  if (!lamports) {
    eprint("Error fetching balance: error.{}\n", error_name(lamports.error()));
    return fail(read_failure_error(lamports.error(), Error::RpcError));
  }
  eprint("SOL Balance: {} SOL\n", sol_text(*lamports));
  return {};
}

CommandResult wallet_balances(const Context& ctx, Args words) {
  auto owner = required_address_word(words, kQueryWording);
  if (!owner) return owner.error();
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto tokens = print_balances_opening(ctx.rpc_client(*config), *owner, words[0]);
  // Nothing more is printed here for a failure, unlike in the neighbouring handlers; the opening
  // lines and the token read both belong to print_balances_opening.
  if (!tokens) return fail(tokens.error());
  if (tokens->empty()) {
    eprint("No token accounts found\n");
    return {};
  }
  print_token_balance_table(*tokens, false);
  eprint("\nTotal token accounts: {}\n", tokens->size());
  return {};
}

// Lists the positions found by find_lp_positions as a table. That search stops at the first failed
// read, so the table is either complete for the listed pools or not printed at all.
CommandResult wallet_lp_positions(const Context& ctx, Args words) {
  auto owner = required_address_word(words, kQueryWording);
  if (!owner) return owner.error();
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  eprint("Fetching LP positions for {}...\n\n", words[0]);
  auto positions = find_lp_positions(ctx.rpc_client(*config), config->program_id, *owner);
  if (!positions) {
    eprint("Error discovering LP positions: error.{}\n", error_name(positions.error()));
    return fail(read_failure_error(positions.error(), Error::CommandFailed));
  }
  // Holding no LP tokens is an answer and not a failure, so the command succeeds without drawing
  // an empty table.
  if (positions->empty()) {
    eprint("No LP positions found\n");
    return {};
  }
  static constexpr std::array<BoxColumn, 6> kColumns = {{
      {"Pool Address", 44, kAlignLeft},
      {"LP Balance", 14, kAlignRight},
      {"Share %", 8, kAlignRight},
      {"Token0 Value", 14, kAlignRight},
      {"Token1 Value", 14, kAlignRight},
      {"Total Value", 14, kAlignRight},
  }};
  BoxTable table(kColumns);
  for (const LpPosition& p : *positions) {
    std::array<char, 32> lp_buffer{};
    // The LP balance is shown with nine decimals taken off, so 2,500,000,000 raw units read as
    // 2.5. The two token values and the total stay in raw units. A number that does not fit the
    // 32-character buffer ends the command.
    auto lp = format_float_4dp(lp_buffer, static_cast<double>(p.lp_amount) / 1e9);
    if (!lp) return fail(Error::NoSpaceLeft);
    const std::string pool = to_base58(p.pool_address);
    const std::string share = fmt::format("{:.2f}%", p.share_percent);
    const std::string token0 = std::to_string(p.token0_amount);
    const std::string token1 = std::to_string(p.token1_amount);
    const std::string total = std::to_string(p.total);
    // The cells must follow the order of kColumns; a new column needs an entry there, a larger
    // array size and a cell here.
    if (auto added = box_table_add_row(table, {pool, *lp, share, token0, token1, total}); !added) {
      return fail(added.error());
    }
  }
  // The heading waits until the rows are built, so an error while filling the table leaves no
  // half-printed report.
  eprint("=== LP POSITIONS ===\n\n");
  box_table_print(table);
  eprint("\nTotal LP positions: {}\n", positions->size());
  return {};
}

// Works without the config or an RPC client, so it says where the account would be and not whether
// it exists.
CommandResult wallet_derive_ata(const Context&, Args words) {
  if (words.size() < 2) {
    eprint(
        "Error: wallet and mint addresses required\nUsage: vmr wallet derive-ata <wallet> "
        "<mint>\n");
    return fail(Error::MissingArgument);
  }
  auto wallet = parse_address_word(words[0], kWalletAddressRefusal);
  if (!wallet) return fail(wallet.error());
  auto mint =
      parse_address_word(words[1], {"Error: Invalid mint address\n", Error::InvalidAddress});
  if (!mint) return fail(mint.error());
  // The token program's id is part of what an associated address is derived from, so the result
  // holds for mints of the SPL Token program; the same wallet and mint under another token program
  // give another address.
  auto ata = derive_ata(*wallet, *mint, kTokenProgramId);
  if (!ata) {
    eprint("Error deriving ATA: error.{}\n", error_name(ata.error()));
    // The derivation's own error is named in the message, while the caller gets the general
    // CommandFailed.
    return fail(Error::CommandFailed);
  }
  eprint("=== ASSOCIATED TOKEN ACCOUNT ===\nWallet: {}\nMint:   {}\nATA:    {}\n", words[0],
         words[1], to_base58(*ata));
  return {};
}

// Lists the owner's farm positions. The node narrows the accounts by data size and leading bytes,
// and the owner is compared here, so the positions of other wallets also travel over the network
// before being dropped.
CommandResult wallet_staking(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  auto owner =
      typed_or_active_address(ctx.settings(), first_word(words.positional), words.password);
  if (!owner) return fail(owner.error());
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  // Positions are read under the built-in program id, whatever --program-id names.
  const std::array<AccountFilter, 2> filters = {
      AccountFilter::data_size(kUserFarmListDataSize),
      AccountFilter::memcmp(0, text_bytes(kUserFarmMagic))};
  // Only the owner's positions are kept, decoded while the reply arrives.
  auto positions = rpc_collect_program_accounts<UserFarmPosition>(
      ctx.rpc_client(*config), default_program_id(), ProgramAccountsQuery{filters, std::nullopt},
      [&](const ProgramAccountView& account) -> std::optional<UserFarmPosition> {
        // An account that passes the node's filters but does not decode is skipped like one of
        // another owner; neither makes the command fail.
        auto position = parse_user_farm_position_account(account.data);
        if (!position || position->owner != *owner) return std::nullopt;
        return *position;
      });
  if (!positions) {
    eprint("Error fetching staking positions: error.{}\n", error_name(positions.error()));
    return fail(read_failure_error(positions.error(), Error::RpcError));
  }
  std::string report = fmt::format("=== STAKING POSITIONS ===\nWallet: {}\n\n", to_base58(*owner));
  const size_t count = positions->size();
  for (const UserFarmPosition& position : *positions) {
    // Staked LP is shown with nine decimals, so 1,500,000,000 raw units stand for 1.5.
    report += fmt::format("  Farm: {}\n  Staked LP: {}\n", to_base58(position.farm),
                          format_decimal_amount(position.staked, 9));
    // A value below 1 means no lock. Any other value is printed as the raw timestamp, without
    // comparing it to the clock.
    report += position.locked_until < 1
                  ? std::string("  Lock: unlocked\n")
                  : fmt::format("  Lock: until timestamp {}\n", position.locked_until);
    report += "\n";
  }
  report += count > 0 ? fmt::format("Total: {} position(s)\n", count)
                      : std::string("  No staking positions found\n");
  stderr_write(report);
  print_next_steps(wallet_next_steps(kActionStaking));
  return {};
}

// Lists the latest signatures of one address, asking for at most kActivityLimit. The whole report
// is built first and written in one go, so a failed read leaves no heading behind.
CommandResult wallet_activity(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  auto owner =
      typed_or_active_address(ctx.settings(), first_word(words.positional), words.password);
  if (!owner) return fail(owner.error());
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto signatures = rpc_get_signatures_for_address(ctx.rpc_client(*config), *owner, kActivityLimit);
  if (!signatures) {
    eprint("Error fetching activity: error.{}\n", error_name(signatures.error()));
    return fail(read_failure_error(signatures.error(), Error::RpcError));
  }
  std::string report =
      fmt::format("=== RECENT TRANSACTIONS ===\nWallet: {}\n\n", to_base58(*owner));
  // An address without transactions ends in success, but without the next-step hints that follow a
  // filled list.
  if (signatures->empty()) {
    stderr_write(report + "  No recent transactions\n");
    return {};
  }
  for (const SignatureInfo& s : *signatures) {
    // The signature text is the node's: its control bytes are not passed to the terminal.
    const std::string shown =
        sanitize_outside_line(std::string_view(s.signature).substr(0, kActivitySignatureShown));
    // The dots are added whatever the length, since substr simply returns the whole text when it
    // is shorter than the limit. The slot and the failed flag come from the same reply, with no
    // further read per transaction.
    report += fmt::format("  {}... slot:{} [{}]\n", shown, s.slot, s.failed ? "FAIL" : "OK");
  }
  stderr_write(report);
  print_next_steps(wallet_next_steps(kActionActivity));
  return {};
}

}  // namespace vmr

/*
 * Creates, lists and sweeps groups of wallets held in the wallet store. A bundle has no record of
 * its own: it is the set of entries whose group field holds the same name, so each command finds
 * members by walking the entries. Creation saves the store before it funds the wallets through the
 * distribute command, and consolidation sends one transfer per member to a single destination. The
 * store's password comes from the option or the settings and is needed by all three.
 */
#include "protocol/wallet/bundle.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/send_engine.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "protocol/wallet/transfers.hpp"
#include "protocol/wallet/wallet_common.hpp"

namespace vmr {
namespace {

// These two codes choose the hints that wallet_next_steps supplies, and are used only after a
// command has fully succeeded.
constexpr uint8_t kActionBundleCreate = 65;
constexpr uint8_t kActionConsolidate = 66;
constexpr uint8_t kMinBundle = 2;
constexpr uint8_t kMaxBundle = 20;
constexpr size_t kAddressPrefixShown = 12;

constexpr std::string_view kBundleUsage =
    "bundle - Manage wallet bundles\n\nUSAGE:\n    vmr wallet bundle <subcommand>\n\n"
    "COMMANDS:\n    create <name> <count> [--fund <amount>] [--password <pw>]\n"
    "    list [--password <pw>]\n    consolidate <name> [--to <label>] [--password <pw>]\n";

// The bundle name as stored: at most 32 bytes.
std::string_view group_name(std::string_view name) { return name.substr(0, kMaxWalletGroupLen); }

constexpr OptionSpec kFundOption{"--fund", OptionKind::Value};
constexpr OptionSpec kToOption{"--to", OptionKind::Value};

// The name (and count) stand anywhere among the options.
CommandResult bundle_create(const Context& ctx, Args args) {
  // The steps run from harmless to costly: check the words, load the store, make the wallets, save
  // them, and only then move SOL. A failure in making or funding is remembered while the work goes
  // on, and decides the result at the end.
  static constexpr OptionSpec kOptions[] = {kFundOption, kPasswordOption};
  auto scanned = scan_send_options(args, 0, kOptions, {"vmr wallet bundle create", 2},
                                   PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const std::vector<std::string_view>& positional = scanned->positional();
  const std::optional<std::string_view> password_word = scanned->value(kPasswordOption.name);
  if (positional.size() < 2) {
    eprint("Usage: vmr wallet bundle create <name> <count> [--fund <amount>] [--password <pw>]\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view name = positional[0];
  // Two checks share the work: 300 does not fit in 8 bits and is an invalid count, while 25 parses
  // and is then refused by the range check below.
  auto count = parse_decimal<uint8_t>(positional[1]);
  if (!count) {
    eprint("Error: Invalid count\n");
    return fail(Error::InvalidArgument);
  }
  if (*count < kMinBundle || *count > kMaxBundle) {
    eprint("Error: Count must be 2-20\n");
    return fail(Error::InvalidArgument);
  }
  // Every wallet's label is the name and its number: a name no label may hold makes none.
  if (!is_printable_text(name)) {
    print_label_refusal(Error::InvalidLabel, name);
    eprint("Error creating bundle: error.{}\n", error_name(Error::InvalidLabel));
    return fail(Error::CommandFailed);
  }
  // The funding amount is checked before any wallet is made, so that a mistyped amount never
  // leaves a bundle silently unfunded.
  std::optional<uint64_t> fund;
  // Each --fund value given must parse, and the last one wins. With none given, fund stays empty
  // and the funding step is skipped.
  for (std::string_view text : scanned->values(kFundOption.name)) {
    auto lamports = parse_wallet_amount(text, kSolDecimals);
    if (!lamports) return fail(lamports.error());
    fund = *lamports;
  }
  const std::string password = wallet_password(ctx.settings(), password_word);
  auto change = load_wallet_store_for_change_reporting(ctx.settings(), password);
  if (!change) return fail(change.error());
  WalletStore& store = change->store;
  eprint("Creating bundle '{}' with {} wallets...\n", shown_word(name), *count);
  // A wallet that could not be made has said why; those made are kept, and the run fails.
  CommandResult made;
  for (unsigned i = 0; i < *count; ++i) {
    // Numbering starts at 0: the name "farm" with a count of 3 gives farm-0, farm-1 and farm-2.
    const std::string label = std::string(name) + "-" + std::to_string(i);
    // Stops the loop instead of skipping one wallet, because later numbers are never shorter. The
    // limit can be met midway: going from number 9 to 10 adds a character, so the first ten labels
    // may fit and the eleventh not.
    if (label.size() > kMaxWalletLabelLen) {
      eprint("  Error: bundle name too long for label\n");
      made = fail(Error::InvalidArgument);
      break;
    }
    auto created = create_wallet(store, label, password);
    if (!created) {
      print_label_refusal(created.error(), label);
      eprint("  Error creating wallet {}: error.{}\n", i, error_name(created.error()));
      // The first creation failure is kept as the result, so later ones do not replace it; the
      // remaining wallets are still tried.
      if (made) made = fail(created.error());
      continue;
    }
    // The group holds the shortened name, so any comparison with it must shorten the typed name
    // through group_name as well. Otherwise a name over 32 bytes would match no entry.
    store.entries[created->index].group = std::string(group_name(name));
    eprint("  [{}] {}: {}\n", i, shown_wallet_label(label), to_base58(created->pubkey));
  }
  // Saving comes before funding so that the new keys are stored before any SOL is sent to them. If
  // the save fails, the command ends here and nothing is funded.
  if (auto saved = save_wallet_store_reporting(*change, password); !saved) return saved;

  CommandResult funding;
  if (fund) {
    eprint("\nFunding each wallet with {} SOL...\n", format_decimal_amount(*fund, kSolDecimals));
    // Joins the members' labels with commas into the single word that --to takes, such as
    // "farm-0,farm-1".
    std::string labels;
    for (const WalletEntry& e : store.entries) {
      if (e.group != group_name(name)) continue;
      if (!labels.empty()) labels += ',';
      labels += e.label;
    }
    const std::string amount = format_decimal_amount_short(*fund, kSolDecimals);
    // The words are views into amount and labels, so both strings must stay alive and unchanged
    // until the distribute call returns.
    std::vector<std::string_view> distribute = {amount, "--to", labels};
    // The password is passed on only when it was typed. One that came from the settings is left
    // for distribute to resolve from the same context.
    if (password_word) {
      distribute.push_back("--password");
      distribute.push_back(*password_word);
    }
    funding = run_wallet_distribute(ctx, distribute);
    if (!funding) eprint("Funding failed: error.{}\n", error_name(funding.error()));
  }
  eprint("\nBundle '{}' created with {} wallets\n", shown_word(name), *count);
  // The wallets are saved either way; a wallet not made or a funding shortfall still ends the
  // command as a failure.
  if (!made) return made;
  if (!funding) return funding;
  // Reached only when every wallet was made and any funding succeeded.
  print_next_steps(wallet_next_steps(kActionBundleCreate));
  return {};
}

CommandResult bundle_list(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  auto store = load_wallet_store_reporting(wallet_password(ctx.settings(), words.password));
  if (!store) return fail(store.error());
  eprint("=== WALLET BUNDLES ===\n\n");
  // Names already printed. The views point into the store's own strings, which stay valid because
  // the store is not changed here.
  std::vector<std::string_view> listed;
  for (const WalletEntry& first : store->entries) {
    // An entry opens a bundle only if it is the first with its group; the inner loop then gathers
    // the rest. Entries grouped A, B, A print A with two wallets, then B with one. Wallets without
    // a group are passed over.
    if (first.group.empty() || std::ranges::find(listed, first.group) != listed.end()) continue;
    listed.push_back(first.group);
    eprint("Bundle: {}\n", shown_wallet_label(first.group));
    size_t members = 0;
    for (const WalletEntry& e : store->entries) {
      if (e.group != first.group) continue;
      ++members;
      eprint("  {}: {}...\n", shown_wallet_label(e.label),
             to_base58(e.pubkey).substr(0, kAddressPrefixShown));
    }
    eprint("  ({} wallets)\n\n", members);
  }
  // Nothing listed means that no entry has a group, so the store's full size is also the number of
  // unbundled wallets.
  if (listed.empty()) {
    eprint("No bundles found. All {} wallets are unbundled.\n", store->entries.size());
  }
  return {};
}

CommandResult bundle_consolidate(const Context& ctx, Args args) {
  // Settles the destination before any network use, then handles the members one after another. A
  // failed transfer does not stop the others, but it makes the whole command fail at the end.
  static constexpr OptionSpec kOptions[] = {kToOption, kPasswordOption};
  auto scanned = scan_send_options(args, 0, kOptions, {"vmr wallet bundle consolidate", 1},
                                   PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const std::vector<std::string_view>& positional = scanned->positional();
  const std::optional<std::string_view> password_word = scanned->value(kPasswordOption.name);
  if (positional.empty()) {
    eprint("Usage: vmr wallet bundle consolidate <name> [--to <label>] [--password <pw>]\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view name = positional[0];
  const std::optional<std::string_view> to = scanned->value(kToOption.name);
  const std::string password = wallet_password(ctx.settings(), password_word);
  auto store = load_wallet_store_reporting(password);
  if (!store) return fail(store.error());
  // Without --to, the funds go to the active wallet.
  size_t destination_index = store->active;
  if (to) {
    auto found = find_wallet_by_label(*store, *to);
    if (!found) {
      eprint("Error: Destination wallet '{}' not found\n", shown_word(*to));
      return fail(Error::InvalidArgument);
    }
    destination_index = *found;
  }
  // Also catches an empty store, where even index 0 is out of range.
  if (destination_index >= store->entries.size()) {
    eprint("No wallets found. Use 'vmr wallet create' to create one.\n");
    return fail(Error::NoWallets);
  }
  const Pubkey destination = store->entries[destination_index].pubkey;
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  eprint("Consolidating bundle '{}'...\n", shown_word(name));
  // What each swept wallet keeps: the rent minimum plus the fee for its one signature. Once the
  // fee is paid, the rent minimum remains. It is computed once, since it is the same for all
  // members.
  const uint64_t reserve = wallet_rent_minimum(client) + kSignatureFeeLamports;
  size_t swept = 0;
  size_t failed = 0;
  for (size_t i = 0; i < store->entries.size(); ++i) {
    const WalletEntry& e = store->entries[i];
    // The destination may itself belong to the bundle; skipping it avoids a transfer to itself
    // that would only cost a fee.
    if (e.group != group_name(name) || i == destination_index) continue;
    auto seed = decrypt_wallet_seed(*store, i, password);
    if (!seed) continue;
    auto kp = keypair_from_seed(seed->span());
    if (!kp) continue;
    auto balance = rpc_get_balance_default(client, kp->public_key);
    // This test keeps the unsigned subtraction below from wrapping, and skips a wallet that would
    // send nothing. With a reserve of 900000 lamports, a balance of 1000000 sends 100000 and a
    // balance of 900000 is left alone.
    if (!balance || *balance <= reserve) continue;
    const uint64_t amount = *balance - reserve;
    eprint("  {}: sweeping {} SOL\n", shown_wallet_label(e.label),
           format_decimal_amount(amount, kSolDecimals));
    Instruction transfer;
    build_system_transfer_ix(transfer, kp->public_key, destination, amount);
    const Signer signer{*kp, kp->public_key};
    // Each wallet pays the fee of its own transfer and is its only signer, which is why the
    // reserve includes one signature fee.
    const SendResult result = send_and_confirm(client, std::span(&transfer, 1), kp->public_key,
                                               std::span(&signer, 1), wallet_send_options(false));
    if (result.tag == SendResult::Tag::sent) {
      ++swept;
    } else {
      ++failed;
      eprint("  {}: sweep failed: {}\n", shown_wallet_label(e.label), result.message);
    }
  }
  eprint("\nSwept {} wallets to {}\n", swept, to_base58(destination));
  // Checked after the summary, so the count of wallets already swept is shown even when the
  // command fails.
  if (failed > 0) return fail(Error::TransactionFailed);
  print_next_steps(wallet_next_steps(kActionConsolidate));
  return {};
}

}  // namespace

// The first word picks the subcommand and the rest are passed on without it. No words at all
// prints the usage and succeeds, while an unknown word is an error.
CommandResult wallet_bundle(const Context& ctx, Args words) {
  if (words.empty()) {
    eprint("{}", kBundleUsage);
    return {};
  }
  const std::string_view sub = words[0];
  const Args rest = words.subspan(1);
  if (sub == "create") return bundle_create(ctx, rest);
  if (sub == "list") return bundle_list(ctx, rest);
  if (sub == "consolidate") return bundle_consolidate(ctx, rest);
  eprint("Unknown bundle command: {}\n", shown_word(sub));
  return fail(Error::InvalidArgument);
}

}  // namespace vmr

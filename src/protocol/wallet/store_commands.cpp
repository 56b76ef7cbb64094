/*
 * Carries out the subcommands that create, import, list, select, delete and rename the wallets of
 * the local store. The changing ones share one path: split off the password option, check the
 * words, load the store for a change, alter it in memory, then save it with the same password. An
 * error before the save returns early, so the altered copy is dropped. Listing takes a plain load,
 * because it has nothing to write back.
 */
#include "protocol/wallet/store_commands.hpp"

#include <array>
#include <string>

#include "core/bip39.hpp"
#include "core/crypto.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/secret_input.hpp"
#include "protocol/wallet/wallet_common.hpp"

namespace vmr {
namespace {

constexpr uint8_t kActionCreate = 57;
constexpr uint8_t kActionImport = 58;
constexpr uint8_t kActionList = 60;
constexpr uint8_t kActionSwitch = 61;

// The positional word at `index`, if any.
std::optional<std::string_view> word_at(const std::vector<std::string_view>& words, size_t index) {
  if (index < words.size()) return words[index];
  return std::nullopt;
}

// The password of a subcommand whose optional password sits at positional `index`.
std::string password_of(const Settings& settings, const PasswordWords& words, size_t index) {
  // The password option wins over the positional word, and wallet_password settles what happens
  // when neither is given. For `create main pw` the index is 1, so "pw" is used; with the option
  // present as well, "pw" is ignored.
  return wallet_password(settings,
                         words.password ? words.password : word_at(words.positional, index));
}

// Saves an added wallet and ends the subcommand: the saved line and the hint.
CommandResult save_added_wallet(WalletStoreChange& change, std::string_view password,
                                uint8_t action) {
  // The saved line and the hints come after the save, so a failed save returns its error without
  // claiming success.
  if (auto saved = save_wallet_store_reporting(change, password); !saved) return saved;
  eprint("Wallet saved to store.\n");
  print_next_steps(wallet_next_steps(action));
  return {};
}

// Shared by both imports, which print it before saving: it confirms which key was read, and the
// saved line that follows confirms the store.
CommandResult import_wallet_heading(const Pubkey& key, std::string_view label) {
  eprint("=== WALLET IMPORTED ===\n");
  print_wallet_label_line(label);
  print_wallet_address_line(key);
  return {};
}

}  // namespace

// Creates a wallet under a new mnemonic and shows the phrase once. The words are printed before
// the store is saved, so if the save fails the user still has them.
CommandResult wallet_create(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  if (words.positional.empty()) {
    eprint("Usage: vmr wallet create <label> [password]\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view label = words.positional[0];
  // One password serves for opening the store, creating the wallet and saving. These have to
  // agree, or the new entry and the store around it would need different passwords.
  const std::string password = password_of(ctx.settings(), words, 1);
  auto change = load_wallet_store_for_change_reporting(ctx.settings(), password);
  if (!change) return fail(change.error());
  auto created = create_wallet(change->store, label, password);
  if (!created) {
    // Runs for any failure, with the error passed along so that print_label_refusal can tell which
    // case it is; the general line after it names the error, and the caller gets CommandFailed.
    print_label_refusal(created.error(), label);
    eprint("Error creating wallet: error.{}\n", error_name(created.error()));
    return fail(Error::CommandFailed);
  }
  std::array<char, kMnemonicTextCapacity> phrase{};
  // The length is kept because the buffer has a fixed capacity and the phrase may fill only part
  // of it; the view printed below stops at that length.
  const size_t phrase_len = join_mnemonic_words(created->mnemonic, phrase);
  eprint("=== WALLET CREATED ===\n");
  print_wallet_label_line(label);
  print_wallet_address_line(created->pubkey);
  eprint("Index:    {}\n\n!!! BACKUP YOUR MNEMONIC - WRITE IT DOWN !!!\n{}\n\n", created->index,
         std::string_view(phrase.data(), phrase_len));
  // The joined phrase is overwritten as soon as it has been printed. An early return added between
  // the join and this line would leave the words in memory.
  secure_wipe(std::span<char>(phrase));
  return save_added_wallet(*change, password, kActionCreate);
}

// Adds the wallet held in a key file. The path and the label are both required, so the optional
// positional password sits at index 2, one place later than for create.
CommandResult wallet_import_file(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  if (words.positional.size() < 2) {
    eprint("Usage: vmr wallet import-file <path> <label> [password]\n");
    return fail(Error::MissingArgument);
  }
  // Copied into a string of its own because the words are views into the argument list.
  const std::string path(words.positional[0]);
  const std::string_view label = words.positional[1];
  const std::string password = password_of(ctx.settings(), words, 2);
  auto change = load_wallet_store_for_change_reporting(ctx.settings(), password);
  if (!change) return fail(change.error());
  auto key = import_wallet_from_file(change->store, path, label, password);
  if (!key) {
    print_label_refusal(key.error(), label);
    eprint("Error importing wallet: error.{}\n", error_name(key.error()));
    return fail(Error::CommandFailed);
  }
  import_wallet_heading(*key, label);
  return save_added_wallet(*change, password, kActionImport);
}

// Adds a wallet from a phrase read on stdin. The checks run from cheap to costly: label, input
// length, an empty phrase, the phrase's own rules, and only then the store. Each refusal therefore
// comes before the store is opened, apart from those that need its contents.
CommandResult wallet_import_mnemonic(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  if (words.positional.empty()) {
    eprint(
        "Usage: vmr wallet import-mnemonic <label> [password]\nEnter 12- or 24-word BIP-39 "
        "mnemonic on stdin.\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view label = words.positional[0];
  // Settled before the phrase is read, although it is first used when the store is opened.
  const std::string password = password_of(ctx.settings(), words, 1);
  // A label that can never be saved is refused before the phrase is typed.
  if (!wallet_label_fault(label).empty()) {
    print_label_refusal(Error::InvalidLabel, label);
    eprint("Error importing mnemonic: error.{}\n", error_name(Error::InvalidLabel));
    return fail(Error::CommandFailed);
  }
  eprint("Enter mnemonic: ");
  // Read whole, whatever its length or lines; wiped when it goes.
  const SecretText input = read_secret_text();
  if (input.too_long()) {
    eprint("Error: the mnemonic input is longer than {} bytes\n", kSecretTextMax);
    return fail(Error::InputError);
  }
  // The terminal dropped the rest of a longer line: what came is no phrase, say why.
  static_assert(kTerminalLineMax == 4095, "the text below names the limit");
  if (input.line_cut()) {
    eprint(
        "Error: the line is longer than the terminal takes (4,095 bytes): pipe the phrase "
        "instead\n");
    return fail(Error::InputError);
  }
  // Only a view into input, so input has to stay alive until the import below is done with the
  // phrase.
  const std::string_view phrase = input.view();
  // Blank input gets its own message, so that pressing Enter by mistake is not reported as a
  // faulty mnemonic.
  if (count_phrase_words(phrase) == 0) {
    eprint("Error: no mnemonic provided\n");
    return fail(Error::InputError);
  }
  // The phrase is checked as it is read, before the store is opened: a refusal names its rule.
  if (auto checked = read_mnemonic(phrase); !checked) {
    eprint("Error: {}\nError importing mnemonic: error.{}\n",
           mnemonic_refusal_text(checked.error()), error_name(Error::InvalidMnemonic));
    return fail(Error::CommandFailed);
  }
  // The lock is taken only once the phrase is in: a user typing it must not hold others out.
  auto change = load_wallet_store_for_change_reporting(ctx.settings(), password);
  // The import runs only if the store opened; otherwise key just carries the load error along. The
  // test of change must stay ahead of the test of key, or a store that failed to open would be
  // reported as a failed import.
  Result<Pubkey> key = change ? import_wallet_from_mnemonic(change->store, phrase, label, password)
                              : Result<Pubkey>(fail(change.error()));
  if (!change) return fail(change.error());
  if (!key) {
    print_label_refusal(key.error(), label);
    eprint("Error importing mnemonic: error.{}\n", error_name(key.error()));
    return fail(Error::CommandFailed);
  }
  import_wallet_heading(*key, label);
  return save_added_wallet(*change, password, kActionImport);
}

// Prints the wallets with their index, which is the number `wallet switch` accepts. A positional
// word is ignored here, so the password can come only from the option or from the settings.
CommandResult wallet_list(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  auto store = load_wallet_store_reporting(wallet_password(ctx.settings(), words.password));
  if (!store) return fail(store.error());
  if (store->entries.empty()) {
    eprint("No wallets found. Use 'vmr wallet create' to create one.\n");
    return {};
  }
  eprint("=== WALLETS ({}) ===\n\n", store->entries.size());
  eprint("  # | Label                 | Address                                      | Active\n");
  eprint("----+-----------------------+----------------------------------------------+-------\n");
  for (size_t i = 0; i < store->entries.size(); ++i) {
    const WalletEntry& e = store->entries[i];
    // The label column is padded to 21 characters to line up with the heading; a longer label is
    // not cut by this format and pushes the rest of its row to the right.
    eprint("{:>3} | {:<21} | {} | {}\n", i, shown_wallet_label(e.label), to_base58(e.pubkey),
           i == store->active ? "  *" : "");
  }
  print_next_steps(wallet_next_steps(kActionList));
  return {};
}

// Makes another wallet the active one, chosen by index or by label. Only the active index changes,
// and the store is then saved so that later commands see it.
CommandResult wallet_switch(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  if (words.positional.empty()) {
    eprint("Usage: vmr wallet switch <label|index>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view target = words.positional[0];
  const std::string password = wallet_password(ctx.settings(), words.password);
  auto change = load_wallet_store_for_change_reporting(ctx.settings(), password);
  if (!change) return fail(change.error());
  WalletStore& store = change->store;
  // A number is tried as an index first. With three wallets, "1" selects the second one even if
  // some wallet is labelled "1", while "7" is out of range and is looked up as a label. Text that
  // is no number, or a number above 255, goes to the label lookup as well.
  auto index = parse_decimal<uint8_t>(target);
  if (index && *index < store.entries.size()) {
    store.active = *index;
    eprint("Switched to wallet {}: {}\n", *index, shown_wallet_label(store.entries[*index].label));
  } else if (auto found = find_wallet_by_label(store, target)) {
    // The active index is kept in eight bits, so this cast relies on the store holding no more
    // than 256 wallets.
    store.active = static_cast<uint8_t>(*found);
    eprint("Switched to wallet: {}\n", shown_wallet_label(target));
  } else {
    print_wallet_not_found(target);
    return fail(Error::WalletNotFound);
  }
  if (auto saved = save_wallet_store_reporting(*change, password); !saved) return saved;
  print_next_steps(wallet_next_steps(kActionSwitch));
  return {};
}

// Removes a wallet by label, without asking for confirmation, and moves the active index so that
// it still points at an existing entry. Unlike switch, it does not accept an index.
CommandResult wallet_delete(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  if (words.positional.empty()) {
    eprint("Usage: vmr wallet delete <label>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view label = words.positional[0];
  const std::string password = wallet_password(ctx.settings(), words.password);
  auto change = load_wallet_store_for_change_reporting(ctx.settings(), password);
  if (!change) return fail(change.error());
  WalletStore& store = change->store;
  auto found = find_wallet_by_label(store, label);
  if (!found) {
    print_wallet_not_found(label);
    return fail(Error::WalletNotFound);
  }
  const size_t deleted = *found;
  // The sealed seed is overwritten while the entry can still be reached; after the erase, this
  // position belongs to the next wallet or lies past the end.
  secure_wipe(std::span<uint8_t>(store.entries[deleted].sealed_seed));
  store.entries.erase(store.entries.begin() + static_cast<std::ptrdiff_t>(deleted));
  const size_t count = store.entries.size();
  // Erasing shifts later entries down by one, so the active index may have to follow. With four
  // wallets and index 2 active, deleting 0 gives index 1, the same wallet; deleting 3 changes
  // nothing; deleting 2 keeps index 2, now the wallet that came after it.
  if (count == 0) {
    store.active = 0;
  } else if (store.active >= count) {
    // Reached when the last entry was active. With four wallets and index 3 active, deleting 3
    // selects the one before it, while deleting 0 also gives 2, which is the same wallet at its
    // new place.
    store.active = static_cast<uint8_t>(count - 1);
  } else if (deleted < store.active) {
    --store.active;
  }
  eprint("Wallet '{}' deleted.\n", shown_wallet_label(label));
  return save_wallet_store_reporting(*change, password);
}

// Changes a label in place, so the wallet keeps its index and the active index needs no care. Both
// rules for labels are checked before the entry is touched.
CommandResult wallet_rename(const Context& ctx, Args args) {
  const auto split = split_password_option(args);
  if (!split) return fail(split.error());
  const PasswordWords& words = *split;
  if (words.positional.size() < 2) {
    eprint("Usage: vmr wallet rename <old-label> <new-label>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view old_label = words.positional[0];
  const std::string_view new_label = words.positional[1];
  const std::string password = wallet_password(ctx.settings(), words.password);
  auto change = load_wallet_store_for_change_reporting(ctx.settings(), password);
  if (!change) return fail(change.error());
  WalletStore& store = change->store;
  auto found = find_wallet_by_label(store, old_label);
  if (!found) {
    print_wallet_not_found(old_label);
    return fail(Error::WalletNotFound);
  }
  std::optional<Error> refusal;
  if (!wallet_label_fault(new_label).empty()) {
    refusal = Error::InvalidLabel;
  } else if (auto other = find_wallet_by_label(store, new_label); other && *other != *found) {
    refusal = Error::DuplicateLabel;
  }
  // Both refusals end here, so they share one message and one result, and the store is left
  // unsaved.
  if (refusal) {
    print_label_refusal(*refusal, new_label);
    eprint("Error renaming wallet: error.{}\n", error_name(*refusal));
    return fail(Error::CommandFailed);
  }
  store.entries[*found].label = std::string(new_label);
  eprint("Wallet renamed: {} -> {}\n", shown_wallet_label(old_label),
         shown_wallet_label(new_label));
  // The save's own result is the command's result; no next-step hints follow a rename or a delete.
  return save_wallet_store_reporting(*change, password);
}

}  // namespace vmr

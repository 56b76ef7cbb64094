/*
 * Opens, creates and saves the wallet store under one password taken from the settings. The first
 * use reads without a lock, and only when no store file exists takes the lock, reads again,
 * creates the default wallets, saves them and prints their table and recovery phrases. Saving
 * comes before printing, so the phrases shown belong to wallets that were written. A separate
 * parser turns a short decimal word into a store index.
 */
#include "social/wallets/chan_wallets.hpp"

#include <vector>

#include "core/base58.hpp"
#include "core/bip39.hpp"
#include "core/crypto.hpp"
#include "core/output.hpp"
#include "core/wallet_store.hpp"

namespace vmr {
namespace {

void print_cannot_open(Error e) { eprint("Cannot open wallet store: {}\n", error_name(e)); }

// One wallet made on first use, for the table printed after the save.
struct MadeWallet {
  size_t position = 0;  // in kDefaultChanWalletLabels
  std::string_view label;
  std::string address;
  std::array<char, kMnemonicTextCapacity> phrase{};
  size_t phrase_len = 0;
  // Clears the whole buffer, not just phrase_len characters, when the element is destroyed, which
  // also covers the return after a failed save.
  ~MadeWallet() { secure_wipe(phrase.data(), phrase.size()); }
};

void print_created(const WalletStore& store, const std::vector<MadeWallet>& made) {
  StderrLock out;
  out.write(fmt::format("=== {} WALLETS CREATED ===\n\n", store.entries.size()));
  out.write(fmt::format("  # | {:<16} | Address\n", "Label"));
  out.write("----+------------------+----------------------------------------------\n");
  for (const MadeWallet& w : made) {
    out.write(fmt::format("  {} | {:<16} | {}\n", w.position, w.label, w.address));
  }
  out.write("\n!!! BACKUP YOUR RECOVERY PHRASES — write them down NOW !!!\n\n");
  for (const MadeWallet& w : made) {
    std::string line =
        fmt::format("  {}:\n    {}\n\n", w.label, std::string_view(w.phrase.data(), w.phrase_len));
    out.write(line);
    // The formatted line is a second copy of the phrase, outside the reach of MadeWallet's
    // destructor, so it is wiped here.
    secure_wipe(line.data(), line.size());
  }
  // If every creation failed, the store is empty and entries[active] would read past its end.
  if (!store.entries.empty()) {
    out.write(fmt::format("Active wallet for vmr chan: {} (#0)\n",
                          shown_wallet_label(store.entries[store.active].label)));
  }
  out.write("Use 'vmr wallets select <label|#>' to change\n\n");
}

}  // namespace

std::string chan_wallet_password(const Settings& settings) {
  return wallet_password(settings, std::nullopt);
}

Result<WalletStore> chan_wallets_load(const Settings& settings) {
  auto store = load_wallet_store_if_present(chan_wallet_password(settings));
  if (!store) return fail(store.error());
  // The read worked but the inner optional is empty, which means no store file; callers get that
  // as an error.
  if (!*store) return fail(Error::FileNotFound);
  return std::move(**store);
}

Result<void> chan_wallets_save(const Settings& settings, WalletStoreChange& change) {
  if (auto saved = save_wallet_store_and_release(change, chan_wallet_password(settings)); !saved) {
    print_wallet_save_error(saved.error());
    return fail(Error::SaveFailed);
  }
  return {};
}

Result<WalletStore> chan_wallets_ensure_default(const Settings& settings) {
  auto loaded = load_wallet_store_if_present(chan_wallet_password(settings));
  if (!loaded) {
    print_cannot_open(loaded.error());
    return fail(loaded.error());
  }
  if (*loaded) return std::move(**loaded);
  const std::string password = chan_wallet_password(settings);
  auto change = load_wallet_store_for_change(password, wallet_lock_wait_ms(settings));
  if (!change) {
    if (change.error() != Error::FileBusy) print_cannot_open(change.error());  // the lock said why
    return fail(change.error());
  }
  // Another command made the store while this one waited for the lock.
  if (!change->store.entries.empty()) return std::move(change->store);

  eprint("vmrchan: no wallets found. Creating {} default wallets...\n\n",
         kDefaultChanWalletLabels.size());
  std::vector<MadeWallet> made;
  // Room for every label up front keeps emplace_back from reallocating, which would copy the
  // phrases into a new buffer.
  made.reserve(kDefaultChanWalletLabels.size());
  for (size_t k = 0; k < kDefaultChanWalletLabels.size(); ++k) {
    const std::string_view label = kDefaultChanWalletLabels[k];
    auto created = create_wallet(change->store, label, password);
    // One failure costs only that wallet: the loop warns and goes on to the next label.
    if (!created) {
      eprint("  warning: could not create '{}': {}\n", label, error_name(created.error()));
      continue;
    }
    MadeWallet& w = made.emplace_back();
    w.position = k;
    w.label = label;
    w.address = to_base58(created->pubkey);
    w.phrase_len = join_mnemonic_words(created->mnemonic, w.phrase);
  }
  // "trading" when it was made, else the first wallet that was.
  change->store.active = 0;
  if (auto saved = chan_wallets_save(settings, *change); !saved) return fail(saved.error());
  print_created(change->store, made);
  return std::move(change->store);
}

std::optional<uint8_t> wallet_index_word(std::string_view word) {
  // At most three digits keep value at 999 or less, so the sum cannot overflow before the 255
  // test. "25" goes 2, then 2 * 10 + 5 = 25; "007" gives 7, and "256" is refused below.
  if (word.empty() || word.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

}  // namespace vmr

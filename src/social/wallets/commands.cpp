/*
 * Lists the wallets of the chan store and changes which one is active. Listing goes through
 * chan_wallets_ensure_default, so it may create the store, while selecting only works on wallets
 * that already exist. Selecting loads the store for a change, resolves the word to an index and
 * saves the same object, so lookup and write see one state.
 */
#include "social/wallets/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/base58.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/wallet_store.hpp"
#include "social/wallets/chan_wallets.hpp"

namespace vmr {

CommandResult wallets_list(const Context& ctx, Args) {
  auto store = chan_wallets_ensure_default(ctx.settings());
  if (!store) return fail(store.error());
  // Indices are sorted instead of entries, so the # column keeps each wallet's store position, the
  // number `select` accepts. Sorting the entries would also break the comparison with
  // store->active.
  std::vector<size_t> order(store->entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return compare_wallet_addresses(store->entries[a], store->entries[b]);
  });

  StderrLock out;
  out.write(fmt::format("vmrchan wallets ({} total)\n\n", store->entries.size()));
  out.write(fmt::format("  # | Sel | {:<16} | Address\n", "Label"));
  out.write("----+-----+------------------+----------------------------------------------\n");
  for (size_t i : order) {
    const WalletEntry& w = store->entries[i];
    out.write(fmt::format("  {} | {} | {:<16} | {}\n", i, i == store->active ? " * " : "   ",
                          shown_wallet_label(w.label), to_base58(w.pubkey)));
  }
  out.write("\n  * = selected for vmr chan\n");
  out.write("  vmr wallets select <label|#> -- to change\n");
  return {};
}

CommandResult wallets_select(const Context& ctx, Args words) {
  // Checked before the store is opened, so a missing word neither waits for the lock nor needs the
  // password.
  if (words.empty()) {
    stderr_write("Usage: vmr wallets select <label|#>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view word = words[0];
  auto change = load_wallet_store_for_change(chan_wallet_password(ctx.settings()),
                                             wallet_lock_wait_ms(ctx.settings()));
  if (!change) {
    // A store that exists but does not open is no empty store: nothing was selected.
    if (change.error() != Error::FileBusy) {  // the lock has said why
      eprint("Cannot open wallet store: {}\n", error_name(change.error()));
    }
    return fail(change.error());
  }
  WalletStore& store = change->store;
  const size_t count = store.entries.size();
  if (count == 0) {
    // Nothing was selected: the run says so in its exit code too.
    stderr_write("No wallets found. Create one with: vmr wallet create <label>\n");
    return fail(Error::InvalidArgument);
  }
  size_t index = 0;
  if (const std::optional<uint8_t> n = wallet_index_word(word)) {
    // A word that reads as an index is never tried as a label, even when out of range: with 5
    // wallets, "9" is refused here, while "300" exceeds 255 and goes on to the label search.
    if (*n >= count) {
      eprint("Invalid index {}. Have {} wallets (0-{}).\n", *n, count, count - 1);
      return fail(Error::InvalidArgument);
    }
    index = *n;
  } else if (const std::optional<size_t> found = find_wallet_by_label(store, word)) {
    index = *found;
  } else {
    eprint("Wallet '{}' not found. Use: vmr wallets list\n", shown_word(word));
    return fail(Error::InvalidArgument);
  }
  store.active = static_cast<uint8_t>(index);
  if (auto saved = chan_wallets_save(ctx.settings(), *change); !saved) return fail(saved.error());
  const std::string address = to_base58(store.entries[index].pubkey);
  eprint("selected: {} ({}...)\n", shown_wallet_label(store.entries[index].label),
         address.substr(0, 8));
  return {};
}

}  // namespace vmr

/*
 * Turns keys into edits and steps of the Wallet panel's prompts, and carries out what they lead
 * to: opening the wallet store, adding wallets to it and sending SOL. The state is the panel's
 * step numbers and texts; wallet_prompt_key handles one key under the state lock, and creating or
 * importing follows once the lock is let go. A send needs a y and then quiet input before
 * wallet_send checks the form and hands the transfer to a worker thread. The password of the
 * unlock stays in the UI state, because creating, importing and signing from the store need it
 * again.
 */
#include "tui/keys/wallet_prompts.hpp"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "core/base58.hpp"
#include "core/bip39.hpp"
#include "core/crypto.hpp"
#include "core/decimal_amount.hpp"
#include "core/instruction.hpp"
#include "core/send_engine.hpp"
#include "core/std_instructions.hpp"
#include "core/wallet_store.hpp"
#include "tui/keys/key_match.hpp"
#include "tui/keys/panel_commands.hpp"
#include "tui/keys/trade_start.hpp"
#include "tui/keys/wallet_actions.hpp"
#include "tui/trade/trade_workers.hpp"

namespace vmr::tui {
namespace {

constexpr uint32_t kTransferComputeUnits = 200'000;

// A full text drops the character silently, so a long paste is cut at the capacity and never
// writes past the array.
template <size_t N>
void text_push(FixedText<N>& text, char c) {
  if (text.length < N) text.bytes[text.length++] = c;
}

// The last byte goes and is zeroed, so no typed secret lingers past its length.
template <size_t N>
void text_pop(FixedText<N>& text) {
  if (text.length > 0) text.bytes[--text.length] = '\0';
}

// The unused lock parameter makes the caller show that it holds the state lock.
void set_status(const StateLock&, WalletPanel& wallet, std::string_view text, uint8_t kind) {
  wallet.status.assign(text);
  wallet.status_kind = kind;
}

// The status written from outside the state lock: a transfer worker may be writing it.
void set_status(UiState& ui, std::string_view text, uint8_t kind) {
  // Dereferences ui.app, so callers that may run without an application test it first; code
  // already holding the lock uses the overload above.
  StateLock held(*ui.app);
  set_status(held, ui.panels.wallet, text, kind);
}

// The letters can serve as arrows because the switcher, the one user of these two, has no text to
// type into.
bool is_down_key(const KeyPress& key) { return key_is(key, 'j') || key_is(key, kKeyDown); }
bool is_up_key(const KeyPress& key) { return key_is(key, 'k') || key_is(key, kKeyUp); }
bool is_backspace_key(const KeyPress& key) {
  // Code point 8 is the ASCII backspace character, which some terminals send for this key.
  return key_is(key, kKeyBackspace) || key.codepoint == 8;
}

// What a key leads to once the state lock is let go: the steps that read or write files or ask
// the node run without it.
enum class Then : uint8_t { Nothing, Create, Import };

void switcher_key(UiState& ui, const KeyPress& key) {
  WalletPanel& wallet = ui.panels.wallet;
  // A locked store counts as empty: the cursor then cannot move down, and Enter closes the
  // switcher without choosing.
  const size_t wallets = ui.wallet_unlocked ? ui.wallet_store.entries.size() : 0;
  if (is_down_key(key)) {
    // Stops on the last entry: with 2 wallets the cursor goes from 0 to 1 and stays there.
    if (wallets > 0 && wallet.switcher_cursor + 1u < wallets) ++wallet.switcher_cursor;
  } else if (is_up_key(key)) {
    if (wallet.switcher_cursor > 0) --wallet.switcher_cursor;
  } else if (key_is(key, kKeyEnter)) {
    // Changes just the copy in memory; take_saved_store carries the choice over when a later save
    // replaces that copy.
    if (wallet.switcher_cursor < wallets) ui.wallet_store.active = wallet.switcher_cursor;
    wallet.switcher_open = false;
  }
}

// Field 0 is the address, so the next follow prompt starts there with both texts empty.
void close_follow_prompt(WalletPanel& wallet) {
  wallet.follow_add_open = false;
  wallet.follow_field = 0;
  wallet.follow_address.clear();
  wallet.follow_label.clear();
}

// Appends the typed address to the follow list. A refusal is silent, and follow_key closes the
// prompt either way.
void add_followed_wallet(const StateLock&, UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  FollowedWallets& follows = ui.panels.followed;
  const std::string_view address = wallet.follow_address.view();
  // Base58 of a 32-byte key has 32 to 44 characters, so a text of 31 is refused here. The length
  // also guarantees the 8 characters taken below for a missing label.
  if (address.size() < 32 || address.size() > kFollowAddressText) return;
  if (follows.count >= kFollowedWallets) return;
  for (size_t i = 0; i < follows.count; ++i) {
    if (follows.wallets[i].address.view() == address) return;
  }
  FollowedWallet& entry = follows.wallets[follows.count];
  // The slot is reset before it is filled, so nothing from an earlier use of it remains.
  entry = FollowedWallet{};
  entry.address.assign(address);
  entry.label.assign(wallet.follow_label.empty() ? address.substr(0, 8)
                                                 : wallet.follow_label.view());
  ++follows.count;
  // The panel holds its own copy of the count, which has to change together with the list's.
  wallet.follow_count = follows.count;
}

// A character for the follow prompt's text being typed (address or label).
void follow_type(WalletPanel& wallet, char c) {
  if (wallet.follow_field == 1) {
    text_push(wallet.follow_label, c);
  } else {
    text_push(wallet.follow_address, c);
  }
}

// Enter goes from the address to the label and then adds; Tab switches freely without checking
// anything. Going to the label by Tab with no address and pressing Enter therefore closes the
// prompt with nothing added, as the empty text fails the length check.
void follow_key(const StateLock& held, UiState& ui, const KeyPress& key) {
  WalletPanel& wallet = ui.panels.wallet;
  const bool on_label = wallet.follow_field == 1;
  if (key_is(key, kKeyTab)) {
    wallet.follow_field = on_label ? 0 : 1;
  } else if (key_is(key, kKeyEnter)) {
    if (!on_label) {
      if (wallet.follow_address.empty()) {
        close_follow_prompt(wallet);
      } else {
        wallet.follow_field = 1;
      }
      return;
    }
    add_followed_wallet(held, ui);
    close_follow_prompt(wallet);
  } else if (is_backspace_key(key) || key_is(key, kKeyDelete)) {
    if (on_label) {
      text_pop(wallet.follow_label);
    } else {
      text_pop(wallet.follow_address);
    }
  } else if (const char c = printable_char(key); c != 0) {
    follow_type(wallet, c);
  }
}

// Which text is edited depends on wallet.field alone, so a step has to set the field before its
// keys arrive.
void edit_field_key(WalletPanel& wallet, const KeyPress& key) {
  if (is_backspace_key(key)) {
    wallet_field_backspace(wallet);
  } else if (const char c = printable_char(key); c != 0) {
    wallet_field_append(wallet, c);
  }
}

// The phrase has been shown: it goes, and the new wallet may now be the one the application uses.
void leave_phrase(const StateLock& held, UiState& ui) {
  // Needed on the Enter path, where the prompt stays open at step 3 and close_wallet_prompts has
  // not yet emptied the phrase.
  ui.panels.wallet.mnemonic.clear();
  tui_adopt_send_wallet(held, ui);
}

// Enter or Esc on the phrase screen: the phrase goes for good once the key has come on its own,
// with quiet before and after it (wallet_phrase_quiet), so a held Enter that created the wallet
// never dismisses the only view of its phrase.
void phrase_key(WalletPanel& wallet, const KeyPress& key) {
  if (!key_is(key, kKeyEnter) && !key_is(key, kKeyEscape)) return;
  confirm_key(wallet.phrase_ask, key);
  // Remembers which key is waiting, because wallet_phrase_quiet acts later and no longer sees it:
  // Esc closes the prompt, Enter goes on to step 3.
  if (wallet.phrase_ask.waiting_read != 0) wallet.phrase_close = key_is(key, kKeyEscape);
}

// Step 1 types the label, step 2 shows the phrase, and step 3 reports success until a key closes
// it. Enter on an empty label, or with a locked store, does nothing.
Then create_key(UiState& ui, const KeyPress& key) {
  WalletPanel& wallet = ui.panels.wallet;
  if (wallet.create_step >= 3) {
    close_wallet_prompts(ui);
  } else if (wallet.create_step == 2) {
    phrase_key(wallet, key);
  } else if (key_is(key, kKeyEnter)) {
    if (!wallet.label.empty() && ui.wallet_unlocked) return Then::Create;
  } else {
    edit_field_key(wallet, key);
  }
  return Then::Nothing;
}

// Both ways of importing meet here. import_from_file still tells run_import which source to read,
// so it must not change after this point.
void import_label_step(const StateLock& held, WalletPanel& wallet) {
  wallet_begin_step(held, wallet);
  wallet.import_step = 4;
  wallet.field = kWalletFieldLabel;
  wallet.label.clear();
}

// Enter on the phrase: a phrase of 12 or 24 listed words with its checksum goes on to the label;
// any other stays, with the rule it fails as the status line.
void import_phrase_entered(const StateLock& held, WalletPanel& wallet) {
  const auto phrase = read_mnemonic(wallet.import_words.view());
  if (phrase) {
    import_label_step(held, wallet);
  } else {
    // The typed words stay in the field, so a single mistake can be corrected without typing the
    // phrase again.
    set_status(held, wallet, mnemonic_refusal_text(phrase.error()), kStatusError);
  }
}

// Step 1 chooses the source, 2 takes a path, 3 a phrase and 4 the label; step 5 reports success
// until a key closes it. In steps 2 to 4 a key other than Enter breaks out of the switch to the
// shared editing at the end, while a return keeps the key out of the text.
Then import_key(const StateLock& held, UiState& ui, const KeyPress& key) {
  WalletPanel& wallet = ui.panels.wallet;
  const bool enter = key_is(key, kKeyEnter);
  switch (wallet.import_step) {
    case 1:
      // The old status goes only when a choice is made; another key at this step leaves it
      // readable.
      if (key_is(key, 'f') || key_is(key, 'm')) wallet_begin_step(held, wallet);
      if (key_is(key, 'f')) {
        wallet.import_step = 2;
        wallet.import_from_file = true;
        wallet.field = kWalletFieldPath;
        wallet.import_path.clear();
      } else if (key_is(key, 'm')) {
        wallet.import_step = 3;
        wallet.import_from_file = false;
        wallet.field = kWalletFieldMnemonic;
        wallet.import_words.clear();
      }
      return Then::Nothing;
    case 2:
      if (!enter) break;
      if (!wallet.import_path.empty()) import_label_step(held, wallet);
      return Then::Nothing;
    case 3:
      if (!enter) break;
      import_phrase_entered(held, wallet);
      return Then::Nothing;
    case 4:
      if (!enter) break;
      return !wallet.label.empty() && ui.wallet_unlocked ? Then::Import : Then::Nothing;
    default:
      close_wallet_prompts(ui);
      return Then::Nothing;
  }
  edit_field_key(wallet, key);
  return Then::Nothing;
}

// Runs the send form from amount to recipient to the question. While the question is open it takes
// the keys first, so none of them can alter the texts being confirmed.
Then send_key(const StateLock& held, UiState& ui, const KeyPress& key) {
  WalletPanel& wallet = ui.panels.wallet;
  if (wallet.send_confirm_pending) {
    // Only a y typed on its own, with a pause before and after it, sends (wallet_send once the
    // input has stayed quiet after it); any other leaves the question open.
    if (key_is(key, 'y')) {
      confirm_key(wallet.send_ask, key);
      return Then::Nothing;
    }
    // Just the question goes; the amount and the recipient stay as typed.
    if (key_is(key, 'n')) wallet.send_confirm_pending = false;
    return Then::Nothing;
  }
  if (wallet.field == kWalletFieldNone) return Then::Nothing;
  const bool on_send = wallet.sub_tab == static_cast<uint8_t>(WalletTab::Send);
  if (key_is(key, kKeyEnter)) {
    // On the other tabs Enter merely ends the editing of the field.
    if (!on_send) {
      wallet.field = kWalletFieldNone;
    } else if (wallet.send_step == 1) {
      wallet.send_step = 2;
      wallet.field = kWalletFieldRecipient;
    } else if (!wallet.send_amount.empty() && !wallet.send_recipient.empty()) {
      wallet.send_confirm_pending = true;
      // Records when the question came up, so that a y typed too soon after it does not count as
      // the answer.
      confirm_asked(wallet.send_ask, ui_input_now_ms(ui));
      wallet.field = kWalletFieldNone;
    }
  } else if (key_is(key, 'm') && on_send && wallet.field == kWalletFieldAmount) {
    wallet_fill_max(held, ui);
  } else {
    edit_field_key(wallet, key);
  }
  return Then::Nothing;
}

// Sends the key to the one prompt it belongs to; the order of the tests decides when several
// states are set, and the send form comes last because it has no open flag of its own.
Then prompt_key(const StateLock& held, UiState& ui, const KeyPress& key) {
  WalletPanel& wallet = ui.panels.wallet;
  if (key_is(key, kKeyEscape)) {
    if (wallet.follow_add_open) {
      close_follow_prompt(wallet);
    } else if (wallet.create_step == 2) {
      phrase_key(wallet, key);
    } else {
      close_wallet_prompts(ui);
    }
    return Then::Nothing;
  }
  if (wallet.switcher_open) {
    switcher_key(ui, key);
    // Runs after every switcher key, but has an effect only when the active wallet has become
    // another one.
    tui_adopt_send_wallet(held, ui);
    return Then::Nothing;
  }
  if (wallet.follow_add_open) {
    follow_key(held, ui, key);
    return Then::Nothing;
  }
  if (wallet.create_step != 0) return create_key(ui, key);
  if (wallet.import_step != 0) return import_key(held, ui, key);
  return send_key(held, ui, key);
}

// The store as saved on disk now replaces the copy in memory, keeping the wallet chosen in the
// switcher when it is still there.
void take_saved_store(UiState& ui, WalletStore saved) {
  const auto& entries = ui.wallet_store.entries;
  if (ui.wallet_store.active < entries.size()) {
    // Looks the wallet up by public key, not by index, because the entries on disk may have
    // changed since the copy was read. A wallet that was already chosen therefore stays active
    // after another is created or imported; if it is gone, the saved store's own choice stands.
    const auto chosen = find_wallet_by_pubkey(saved, entries[ui.wallet_store.active].pubkey);
    if (chosen) saved.active = static_cast<uint8_t>(*chosen);
  }
  ui.wallet_store = std::move(saved);
}

// For an import, where no new phrase has to be shown first, the active wallet can be taken into
// use at once.
void adopt_saved_store(UiState& ui, WalletStore saved) {
  take_saved_store(ui, std::move(saved));
  tui_adopt_send_wallet(ui);
}

// Runs without the state lock because it reads and writes the store file; set_status and
// wallet_begin_step take the lock themselves.
void run_create(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  wallet.field = kWalletFieldNone;
  const std::string_view password = ui.wallet_password.view();
  // Starts from the store on disk, not the copy in memory, so wallets saved there meanwhile are
  // kept. The wait for the store's lock is limited by the settings.
  auto change =
      load_wallet_store_for_change(password, wallet_lock_wait_ms(tui_app_settings(*ui.app)));
  std::optional<CreatedWallet> created;
  if (change) {
    if (auto made = create_wallet(change->store, wallet.label.view(), password); made) {
      // The wallet counts as created only once the save has succeeded, so no phrase is shown for a
      // wallet that is not on disk.
      if (save_wallet_store_and_release(*change, password)) created = std::move(*made);
    }
  }
  if (!created) {
    // One message covers each cause: a store that does not open, a refused label such as one
    // already in use, or a failed save.
    set_status(ui, "Failed to create wallet", kStatusError);
    wallet.create_step = 0;
    return;
  }
  // Not the application's wallet before its phrase has been shown (leave_phrase).
  take_saved_store(ui, std::move(change->store));
  wallet_begin_step(ui);
  std::array<char, kMnemonicTextCapacity> words{};
  const size_t n = join_mnemonic_words(created->mnemonic, words);
  wallet.mnemonic.assign(std::string_view(words.data(), n));
  // The panel now has the text to draw, so the working copies are wiped; a plain overwrite of
  // memory not read again could be optimised away.
  secure_wipe(words.data(), words.size());
  secure_wipe(created->mnemonic.indexes.data(), sizeof(created->mnemonic.indexes));
  wallet.create_step = 2;
  // The pause before an answer counts from here, so the Enter that submitted the label, if held
  // down, cannot dismiss the phrase.
  confirm_asked(wallet.phrase_ask, ui_input_now_ms(ui));
}

// Follows run_create's course of load, add and save, without the state lock, but takes the new
// wallet from the typed phrase or the key file.
void run_import(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  wallet.field = kWalletFieldNone;
  const std::string_view password = ui.wallet_password.view();
  auto change =
      load_wallet_store_for_change(password, wallet_lock_wait_ms(tui_app_settings(*ui.app)));
  bool saved = false;
  if (change) {
    const auto added =
        wallet.import_from_file
            ? import_wallet_from_file(change->store, std::string(wallet.import_path.view()),
                                      wallet.label.view(), password)
            : import_wallet_from_mnemonic(change->store, wallet.import_words.view(),
                                          wallet.label.view(), password);
    saved = added && save_wallet_store_and_release(*change, password).has_value();
  }
  // The sources are emptied on success and on failure alike, but not earlier, because the import
  // reads them through views.
  wallet.import_words.clear();
  wallet.import_path.clear();
  if (!saved) {
    set_status(ui, "Import failed", kStatusError);
    wallet.import_step = 0;
    return;
  }
  adopt_saved_store(ui, std::move(change->store));
  set_status(ui, "Wallet imported", kStatusInfo);
  wallet.import_step = 5;
}

// Without a store file the typed password seals the store the first save writes: it is asked for
// twice. True once it may be used (or a store exists); the first typing is kept meanwhile, and a
// second that differs starts over with "Passwords do not match".
bool new_store_password_confirmed(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  // An empty kept password marks the first typing; that is unambiguous because unlock_prompt_key
  // ignores Enter on an empty one.
  if (wallet.new_store_password.empty()) {
    wallet.new_store = wallet_store_missing();
    if (!wallet.new_store) return true;
    wallet.new_store_password.assign(wallet.password.view());
    wallet.password.clear();
    wallet_begin_step(ui);  // the second typing
    return false;
  }
  const bool same = wallet.new_store_password.view() == wallet.password.view();
  // Emptied whatever the comparison gave, so after "pw" then "px" the next typing counts as a
  // first one again.
  wallet.new_store_password.clear();
  if (same) return true;
  wallet.password.clear();
  if (ui.app != nullptr) set_status(ui, "Passwords do not match", kStatusError);
  return false;
}

// Continues what asked for the unlock.
void after_unlock(UiState& ui, AfterUnlock next) {
  switch (next) {
    case AfterUnlock::Nothing:
      return;
    case AfterUnlock::Create:
      wallet_open_create_prompt(ui);
      return;
    case AfterUnlock::Import:
      wallet_open_import_prompt(ui);
      return;
    case AfterUnlock::Switcher:
      wallet_open_switcher(ui);
      return;
    case AfterUnlock::Send:
      // Starts the send over from its checks, reading the form again; this time the unlocked store
      // can sign.
      wallet_send(ui);
      return;
  }
}

// The worker: one System transfer through the send engine, its outcome written under the lock.
void transfer_thread(UiState& ui, const Signer& signer, const RpcClient& client, const Pubkey& to,
                     uint64_t lamports) {
  {
    // The lock covers just this flag: the send below waits on the network, and holding the lock
    // there would block whatever else needs the state.
    StateLock held(*ui.app);
    ui.panels.wallet.sending = true;
  }
  Instruction ix;
  build_system_transfer_ix(ix, signer.pubkey, to, lamports);
  const SendResult result =
      send_and_confirm(client, std::span(&ix, 1), signer.pubkey, std::span(&signer, 1),
                       worker_send_options(kTransferComputeUnits));
  StateLock held(*ui.app);
  WalletPanel& wallet = ui.panels.wallet;
  switch (result.tag) {
    case SendResult::Tag::simulated:
      set_status(held, wallet, "Simulated", kStatusInfo);
      break;
    case SendResult::Tag::failed:
      set_status(held, wallet, result.message, kStatusError);
      wallet.tx_status = kTxFailed;
      wallet.tx_error.assign(result.message);
      // A signature left from an earlier transfer would otherwise stand beside this failure. The
      // form keeps its texts, so the send can be tried again.
      wallet.tx_signature.clear();
      break;
    case SendResult::Tag::sent: {
      set_status(held, wallet, result.confirmed ? "TX confirmed!" : "TX sent (pending)",
                 kStatusInfo);
      // Sent but unconfirmed is pending, not failed, since the transaction may still land; the
      // form is emptied so the same transfer is not repeated by accident.
      wallet.tx_status = result.confirmed ? kTxConfirmed : kTxPending;
      std::array<char, kSignatureBase58Max + 1> text{};
      wallet.tx_signature.assign(signature_to_base58(result.signature, text.data(), text.size()));
      wallet.tx_error.clear();
      wallet.send_amount.clear();
      wallet.send_recipient.clear();
      wallet.send_max = false;
      break;
    }
  }
  wallet.sending = false;
  // Every outcome passes here; a busy flag left set would make wallet_send refuse all later
  // transfers.
  ui.trade.busy = false;
}

}  // namespace

void wallet_field_append(WalletPanel& wallet, char c) {
  // Accepts printable ASCII, 32 to 126, so line breaks and control characters never enter a field.
  if (c < 32 || c > 126) return;
  switch (wallet.field) {
    case kWalletFieldLabel:
      return text_push(wallet.label, c);
    case kWalletFieldAmount:
      return text_push(wallet.send_amount, c);
    case kWalletFieldRecipient:
      return text_push(wallet.send_recipient, c);
    case kWalletFieldMnemonic:
      return text_push(wallet.import_words, c);
    case kWalletFieldPath:
      return text_push(wallet.import_path, c);
    case kWalletFieldPassword:
      return text_push(wallet.password, c);
    default:
      return;
  }
}

// Has to know the same fields as wallet_field_append, or a text could be typed into but not
// corrected.
void wallet_field_backspace(WalletPanel& wallet) {
  switch (wallet.field) {
    case kWalletFieldLabel:
      return text_pop(wallet.label);
    case kWalletFieldAmount:
      return text_pop(wallet.send_amount);
    case kWalletFieldRecipient:
      return text_pop(wallet.send_recipient);
    case kWalletFieldMnemonic:
      return text_pop(wallet.import_words);
    case kWalletFieldPath:
      return text_pop(wallet.import_path);
    case kWalletFieldPassword:
      return text_pop(wallet.password);
    default:
      return;
  }
}

// The status goes too, so a message meant to outlast the closing must be set afterwards.
void close_wallet_prompts(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  wallet.field = kWalletFieldNone;
  wallet.send_amount.clear();
  wallet.send_recipient.clear();
  wallet.import_words.clear();
  wallet.import_path.clear();
  wallet.password.clear();
  wallet.new_store_password.clear();
  wallet.mnemonic.clear();  // the new wallet's phrase is shown once
  wallet.send_confirm_pending = false;
  wallet.send_max = false;
  wallet.create_step = 0;
  wallet.import_step = 0;
  wallet.status.clear();
  wallet.label.clear();
}

void unlock_prompt_key(UiState& ui, const KeyPress& key) {
  WalletPanel& wallet = ui.panels.wallet;
  if (key_is(key, kKeyEscape)) {
    ui.unlock_prompt_open = false;
    wallet.password.clear();
    wallet.new_store_password.clear();
    // Takes the waiting action out, so a later unlock opened for something else cannot run it.
    const AfterUnlock next = std::exchange(wallet.after_unlock, AfterUnlock::Nothing);
    if (next == AfterUnlock::Send && ui.app != nullptr) {
      set_status(ui, "Wallet not loaded", kStatusError);
    }
    return;
  }
  if (key_is(key, kKeyEnter)) {
    if (wallet.password.empty()) return;
    if (!new_store_password_confirmed(ui)) return;
    auto store = load_wallet_store_default(wallet.password.view());
    if (!store) {
      wallet.password.clear();
      // The prompt stays open and after_unlock is untouched, so the right password still leads to
      // what was asked for.
      if (ui.app != nullptr) set_status(ui, "Wrong password", kStatusError);
      return;
    }
    ui.wallet_store = std::move(*store);
    ui.wallet_unlocked = true;
    tui_adopt_send_wallet(ui);
    // The password is kept after the prompt's copy is emptied: run_create and run_import seal the
    // store with it, and wallet_send decrypts the seed.
    ui.wallet_password.wipe();
    ui.wallet_password.text.assign(wallet.password.view());
    wallet.password.clear();
    ui.unlock_prompt_open = false;
    // The action is taken out before it runs, and the prompt is already closed, so whatever opens
    // next is not covered by it.
    after_unlock(ui, std::exchange(wallet.after_unlock, AfterUnlock::Nothing));
    return;
  }
  if (is_backspace_key(key)) {
    text_pop(wallet.password);
  } else if (const char c = printable_char(key); c != 0) {
    text_push(wallet.password, c);
  }
}

// Goes straight to the password, whatever wallet.field selects.
void unlock_prompt_type(UiState& ui, char c) { text_push(ui.panels.wallet.password, c); }

void wallet_prompt_type(UiState& ui, char c, bool separator) {
  if (ui.app == nullptr) return;
  StateLock held(*ui.app);
  WalletPanel& wallet = ui.panels.wallet;
  if (wallet.follow_add_open) {
    if (!separator) follow_type(wallet, c);
    return;
  }
  // These states take a key as a choice or an answer, not text, so characters arriving here are
  // dropped and cannot decide anything.
  if (wallet.switcher_open || wallet.send_confirm_pending || wallet.create_step >= 2 ||
      wallet.import_step == 1 || wallet.import_step >= 5) {
    return;
  }
  if (!separator) return wallet_field_append(wallet, c);
  auto& words = wallet.import_words;
  // A run of separators becomes one space and leading ones vanish: "abandon", two separators and
  // "about" give "abandon about". In other fields a separator adds nothing.
  if (wallet.field == kWalletFieldMnemonic && !words.empty() &&
      words.bytes[words.length - 1] != ' ') {
    text_push(words, ' ');
  }
}

void wallet_prompt_key(UiState& ui, const KeyPress& key) {
  if (ui.app == nullptr) return;
  Then then = Then::Nothing;
  {
    // The scope ends the lock before run_create or run_import, which take it again for their
    // status.
    StateLock held(*ui.app);
    then = prompt_key(held, ui, key);
  }
  switch (then) {
    case Then::Nothing:
      return;
    case Then::Create:
      return run_create(ui);
    case Then::Import:
      return run_import(ui);
  }
}

void wallet_phrase_quiet(UiState& ui, const InputQuiet& quiet) {
  WalletPanel& wallet = ui.panels.wallet;
  if (!confirm_quiet(wallet.phrase_ask, quiet) || wallet.create_step != 2 || ui.app == nullptr) {
    return;
  }
  StateLock held(*ui.app);
  if (wallet.phrase_close) {
    close_wallet_prompts(ui);
  } else {
    wallet.create_step = 3;
  }
  // Follows both answers: only now, with the phrase gone, may the application switch to the
  // store's active wallet.
  leave_phrase(held, ui);
}

void wallet_fill_max(const StateLock& held, UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  // An unread balance is not zero, so it gets its own message instead of the one for too little
  // SOL.
  if (ui.app->sol_read != BalanceRead::Read) {
    set_status(held, wallet, kBalanceNotRead, kStatusError);
    return;
  }
  const uint64_t balance = ui.app->sol_balance;
  // Equality is refused as well, as it would leave an amount of 0. With a reserve of 895'880
  // lamports, a balance of 1'000'895'880 fills 1.000000000.
  if (balance <= kSendReserveLamports) {
    set_status(held, wallet, "Insufficient SOL for rent+fees", kStatusError);
    return;
  }
  const std::string text = format_decimal_amount(balance - kSendReserveLamports, 9);
  // A text too long for the field is not filled at all, since a cut one would be a different
  // amount.
  if (text.size() > wallet.send_amount.capacity()) return;
  wallet.send_amount.assign(text);
  wallet.send_max = true;
}

// Checks run in a fixed order, recipient, amount, then signer, and the first failure sets the
// status and ends the send with the form's texts kept.
void wallet_send(UiState& ui) {
  if (ui.app == nullptr) return;
  WalletPanel& wallet = ui.panels.wallet;
  FixedText<kWalletAddressText> recipient_text;
  FixedText<kTradeAmountText> amount_text;
  {
    StateLock held(*ui.app);
    wallet.send_confirm_pending = false;
    // Works on copies, so parsing and decrypting need not hold the lock.
    recipient_text.assign(wallet.send_recipient.view());
    amount_text.assign(wallet.send_amount.view());
  }
  const auto recipient = pubkey_from_base58(recipient_text.view());
  if (!recipient) return set_status(ui, "Invalid address", kStatusError);
  // Nine decimals turn SOL into lamports: "8.2" gives 8'200'000'000. "0.0000000001" is below one
  // lamport and gives 0, which the next check but one refuses.
  const auto lamports = parse_decimal_amount(amount_text.view(), 9);
  if (!lamports) return set_status(ui, "Invalid amount", kStatusError);
  if (*lamports == 0) return set_status(ui, "Amount must be > 0", kStatusError);

  Signer signer;
  // The application's own signer comes first; the store is used only without one.
  if (ui.has_signer) {
    signer = ui.signer;
  } else if (!ui.wallet_unlocked) {
    // Only the store could sign: unlock it, then this send goes on.
    wallet_open_unlock_prompt(ui, AfterUnlock::Send);
    return;
  } else if (ui.wallet_store.entries.empty()) {
    return set_status(ui, "Wallet not loaded", kStatusError);
  } else {
    // The seed is decrypted for each send from the active wallet, so a choice made in the switcher
    // decides who pays.
    const auto seed = decrypt_active_wallet_seed(ui.wallet_store, ui.wallet_password.view());
    if (!seed) return set_status(ui, "Decrypt failed", kStatusError);
    auto keypair = keypair_from_seed(seed->span());
    if (!keypair) return set_status(ui, "Keypair error", kStatusError);
    signer = Signer{*keypair, keypair->public_key};
  }

  {
    StateLock held(*ui.app);
    // One transaction at a time: a running one is reported, not queued behind.
    if (ui.trade.busy) {
      set_status(held, wallet, "Another transaction is running", kStatusError);
      return;
    }
  }
  tui_start_worker(
      ui, WorkerKind::Send,
      [signer, client = tui_rpc_client(*ui.app), to = *recipient, amount = *lamports](
          UiState& worker_ui) { transfer_thread(worker_ui, signer, client, to, amount); });
}

}  // namespace vmr::tui

/*
 * Loads and saves the wallet store, picks a signing key, parses amounts and words the transfer
 * reports, printing the reason for a refusal beside the error it returns. On the sending path
 * open_wallet_session asks resolve_wallet_signer for the key, and that opens the store only when
 * no keypair file supplied one. A change to the store is a pair of calls:
 * load_wallet_store_for_change_reporting hands out the change, and save_wallet_store_reporting
 * writes and releases it. Nothing is remembered here between calls.
 */
#include "protocol/wallet/wallet_common.hpp"

#include "core/base64.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

constexpr std::string_view kCommitmentConfirmed = "confirmed";

// The messages of a store that does not load.
void print_store_load_error(Error e) {
  // The variable's name is taken from the settings table, so the hint stays right if the table
  // changes. FileBusy prints nothing, because a second message would follow the lock's own.
  if (e == Error::WrongPassword) {
    eprint(
        "Error: the wallet store does not open with this password (give it with --password or "
        "{})\n",
        setting_info(Setting::WalletPassword).env_var);
  } else if (e == Error::StoreDamaged || e == Error::InvalidFormat || e == Error::InvalidData) {
    eprint("Error: the wallet store is damaged\n");  // the exit names which way
  } else if (e != Error::FileBusy) {                 // the lock has said why
    eprint("Error loading wallet store: error.{}\n", error_name(e));
  }
}

}  // namespace

CommandResult refuse_option_without_value(const ScannedOptions& scanned) {
  if (auto lone = scanned.without_value()) {
    print_option_needs_value(*lone);
    return fail(Error::InvalidArgument);
  }
  return {};
}

Result<PasswordWords> split_password_option(Args words) {
  static constexpr OptionSpec kOptions[] = {kPasswordOption};
  // Nothing in the table refuses a word.
  auto scanned = scan_options(words, 0, kOptions, PositionalWords::Any);
  // The scan result is read without a check, which holds only while the table and
  // PositionalWords::Any leave the scan nothing to refuse; an option added here that can be
  // refused needs a check first.
  if (auto refused = refuse_option_without_value(*scanned); !refused) {
    return fail(refused.error());
  }
  return PasswordWords{scanned->positional(), scanned->value(kPasswordOption.name)};
}

// The error goes back unchanged after its message, so a caller returns it without printing again.
Result<WalletStore> load_wallet_store_reporting(std::string_view password) {
  auto store = load_wallet_store_default(password);
  if (!store) print_store_load_error(store.error());
  return store;
}

Result<WalletStoreChange> load_wallet_store_for_change_reporting(const Settings& settings,
                                                                 std::string_view password) {
  auto change = load_wallet_store_for_change(password, wallet_lock_wait_ms(settings));
  if (!change) print_store_load_error(change.error());
  return change;
}

Result<void> save_wallet_store_reporting(WalletStoreChange& change, std::string_view password) {
  auto saved = save_wallet_store_and_release(change, password);
  // The warning belongs to the success branch alone: after a failed save nothing was sealed with
  // the empty password.
  if (!saved) {
    print_wallet_save_error(saved.error());
  } else if (password.empty()) {
    // Sealed with the empty password, the keys open for anyone who can read the file.
    stderr_write(
        "Warning: the wallet store is sealed with an empty password; set VELMOR_WALLET_PASSWORD "
        "or use --password.\n");
  }
  return saved;
}

void print_wallet_label_line(std::string_view label) {
  eprint("Label:    {}\n", shown_wallet_label(label));
}

void print_wallet_address_line(const Pubkey& key) { eprint("Address:  {}\n", to_base58(key)); }

void print_label_refusal(Error e, std::string_view label) {
  if (e == Error::InvalidLabel) eprint("Error: {}\n", wallet_label_fault(label));
}

void print_wallet_not_found(std::string_view label) {
  eprint("Wallet not found: {}\n", shown_word(label));
}

NextSteps wallet_next_steps(uint8_t action) {
  NextSteps steps;
  steps.action = action;
  steps.args[kSlotWallet] = std::string_view{};
  return steps;
}

Result<Keypair> resolve_wallet_signer(const Config& config, std::string_view password,
                                      std::optional<std::string_view> keypair_path) {
  // A file named with -k is final: when it does not load, the search stops, so a transfer is never
  // signed by a different key than the one asked for.
  if (keypair_path) {
    auto kp = load_keypair_file(*keypair_path);
    if (!kp) {
      eprint("Error: could not load the keypair given with -k: {}\n", shown_word(*keypair_path));
      return fail(Error::FileNotFound);
    }
    return kp;
  }
  // Unlike -k, a configured file that does not load ends nothing and prints nothing; the store's
  // active wallet is tried next. The line naming the file tells the user that the store was passed
  // over.
  if (config.keypair_path) {
    if (auto kp = load_keypair_file(*config.keypair_path)) {
      eprint("Signing with {} (VELMOR_KEYPAIR)\n", shown_word(*config.keypair_path));
      return kp;
    }
  }
  auto store = load_wallet_store_reporting(password);
  if (!store) return fail(store.error());
  // Checked before decrypting, so a store without wallets is answered with how to create one
  // instead of a hint about the password.
  if (store->entries.empty()) {
    eprint(
        "Error: No wallets in store, and VELMOR_KEYPAIR is unset.\n"
        "       Create one with: vmr wallet create <label>\n"
        "       Or: export VELMOR_KEYPAIR=/path/to/keypair.json\n");
    return fail(Error::NoWallets);
  }
  // Whatever the cause, a failure here is returned as DecryptionFailed, apart from the load errors
  // above.
  auto seed = decrypt_active_wallet_seed(*store, password);
  if (!seed) {
    eprint("Error: Failed to decrypt wallet seed (wrong password?)\n");
    return fail(Error::DecryptionFailed);
  }
  auto kp = keypair_from_seed(seed->span());
  if (!kp) {
    eprint("Error: Failed to derive keypair from seed\n");
    return fail(Error::InvalidSecretKey);
  }
  return kp;
}

Result<SendSession> open_wallet_session(const Context& ctx, std::string_view password,
                                        std::optional<std::string_view> keypair_path,
                                        bool dry_run) {
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto signer = resolve_wallet_signer(*config, password, keypair_path);
  if (!signer) return fail(signer.error());
  RpcClient client = ctx.rpc_client(*config);
  SendFlags flags;
  flags.dry_run = dry_run;
  // The configuration is reached through a const reference, so std::move copies it and the context
  // keeps its own; the signer and the client are really moved. The client is built first, while
  // the configuration is at hand.
  return SendSession{std::move(*config), std::move(*signer), std::move(client), flags};
}

// The sign is taken off before parsing so that a negative number can be told from text that is no
// number. With 9 decimals "1.001" gives 1001000000, and "-2" parses as 2 and is then refused as
// not positive.
Result<uint64_t> parse_wallet_amount(std::string_view text, uint8_t decimals) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  auto raw = parse_decimal_amount(digits, decimals);
  // Only a positive overflow is too large; "-99999999999999999999" overflows as well but falls
  // through to the message about the sign.
  if (!raw && raw.error() == Error::Overflow && !negative) {
    eprint("Error: Amount too large\n");
    return fail(Error::InvalidArgument);
  }
  if (!raw && raw.error() != Error::Overflow) {
    eprint("Error: Invalid amount\n");
    return fail(Error::InvalidArgument);
  }
  // The order of the two tests matters: a negative overflow arrives here without a value, and
  // testing the sign first keeps *raw from being read.
  if (negative || *raw == 0) {
    eprint("Error: Amount must be positive\n");
    return fail(Error::InvalidArgument);
  }
  return raw;
}

uint64_t wallet_rent_minimum(const RpcClient& client) {
  // The 0 asks for an account that holds no data, as a plain SOL wallet does.
  auto rent = rpc_get_min_rent_exemption(client, 0);
  if (rent) return *rent;
  eprint("Note: could not read the rent-exempt minimum from the RPC; using {} lamports.\n",
         kFallbackRentMinimum);
  return kFallbackRentMinimum;
}

Result<bool> destination_account_exists(const RpcClient& client, const Pubkey& address) {
  auto account = rpc_get_account_info(client, address, kCommitmentConfirmed);
  // A failed read is an error and not false, so an unreachable node is not taken for a recipient
  // without an account.
  if (!account) {
    eprint("Error: could not check whether the destination exists (RPC)\n");
    return fail(Error::RpcError);
  }
  return account->has_value();
}

// The length is printed because a cut address shows in it: a Solana address is 32 to 44 base58
// characters.
void print_refusing_no_account(std::string_view address) {
  eprint(
      "Refusing: {} ({}ch) has no account on chain (finalized view: funding from the\n"
      "last ~30s may not show yet).\n"
      "A truncated or mistyped address looks exactly like this. Check the END of the address.\n"
      "If it really is a new, unused wallet, re-run with --new-recipient.\n",
      address, address.size());
}

bool print_wallet_send_result(const SendResult& result, bool dry_run) {
  switch (result.tag) {
    case SendResult::Tag::sent:
      eprint("Transaction sent successfully!\nSignature (base64): {}\nStatus: {}\n",
             base64_encode(result.signature.bytes),
             result.confirmed ? "Confirmed" : "Sent (not yet confirmed)");
      return true;
    case SendResult::Tag::simulated:
      // Without dry_run a simulated result prints nothing, yet its success still decides the
      // return value.
      if (dry_run) {
        eprint("Simulation {}\nCompute units: {}\n",
               result.success ? "would succeed" : "would FAIL", result.units_consumed);
      }
      return result.success;
    case SendResult::Tag::failed:
      eprint("Transaction failed: {}\n", result.message);
      return false;
  }
  // Reached only if the tag holds none of the listed values, which counts as a failure.
  return false;
}

SendOptions wallet_send_options(bool dry_run) {
  SendFlags flags;
  flags.dry_run = dry_run;
  return send_options_for(flags, kWalletComputeUnits);
}

}  // namespace vmr

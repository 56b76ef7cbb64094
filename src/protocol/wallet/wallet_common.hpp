// Pieces every `vmr wallet` subcommand shares: the --password option, loading and
// saving the store with their messages, the signer of the sending subcommands, amounts, the fee
// reserve and the destination check of the transfers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/crypto.hpp"
#include "core/decimal_amount.hpp"
#include "core/error.hpp"
#include "core/next_steps.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"
#include "core/send_session.hpp"
#include "core/wallet_store.hpp"

namespace vmr {

inline constexpr uint64_t kSignatureFeeLamports = 5000;
inline constexpr uint64_t kFallbackRentMinimum = 890880;
inline constexpr uint32_t kWalletComputeUnits = 200000;

// The store's password as an option; every wallet subcommand that opens the store takes it.
inline constexpr OptionSpec kPasswordOption{"--password", OptionKind::Value};

// The words of a subcommand with "--password <pw>" taken out.
struct PasswordWords {
  std::vector<std::string_view> positional;  // every other word, in order
  std::optional<std::string_view> password;  // the value of the last --password
};
// A "--password" that stands last, without its value, is refused (print_option_needs_value,
// InvalidArgument) rather than opening the store with no password.
Result<PasswordWords> split_password_option(Args words);

// The refusal of a lenient scan's option that stood without its value (ScannedOptions::
// without_value), after its message; success when there is none.
CommandResult refuse_option_without_value(const ScannedOptions& scanned);

// load_wallet_store_default; a failure prints why (a wrong password says how to give it; a store
// cut short, grown or malformed says "Error: the wallet store is damaged\n").
Result<WalletStore> load_wallet_store_reporting(std::string_view password);
// load_wallet_store_for_change, waiting for the lock as `settings` say (wallet_lock_wait_ms), with
// the same messages.
Result<WalletStoreChange> load_wallet_store_for_change_reporting(const Settings& settings,
                                                                 std::string_view password);
// save_wallet_store_and_release; a failure prints "Error saving wallet store: error.<Name>\n", and
// a store saved with the empty password is followed by a warning that its keys are open.
Result<void> save_wallet_store_reporting(WalletStoreChange& change, std::string_view password);

// "Label:    <label>\n" (the label as shown_wallet_label shows it) and "Address:  <address>\n".
void print_wallet_label_line(std::string_view label);
void print_wallet_address_line(const Pubkey& key);
// "Wallet not found: <label>\n"
void print_wallet_not_found(std::string_view label);
// "Error: " and why `label` cannot name a wallet (wallet_label_fault), when `e` is InvalidLabel;
// nothing otherwise. Printed before the line that names the error.
void print_label_refusal(Error e, std::string_view label);

// The hint after a wallet subcommand; the wallet slot is shown empty ("vmr balance ").
NextSteps wallet_next_steps(uint8_t action);

// The signing key of send, send-all and claim: the file given with -k/--keypair, else the
// configuration's keypair file when it loads, else the store's active wallet (opened with
// `password`). Errors: FileNotFound (the -k file), NoWallets, DecryptionFailed, InvalidSecretKey,
// the store's load error; each after its message.
Result<Keypair> resolve_wallet_signer(const Config& config, std::string_view password,
                                      std::optional<std::string_view> keypair_path);

// The configuration, then resolve_wallet_signer, as one send session.
Result<SendSession> open_wallet_session(const Context& ctx, std::string_view password,
                                        std::optional<std::string_view> keypair_path, bool dry_run);

// A SOL or token amount typed by the user, in raw units. Errors, each InvalidArgument after its
// line: "Error: Invalid amount\n" (not a number), "Error: Amount must be positive\n" (0, negative,
// or below one raw unit), "Error: Amount too large\n" (past u64).
Result<uint64_t> parse_wallet_amount(std::string_view text, uint8_t decimals);

// The rent-exempt minimum of an empty account; 890880 after a note when the node cannot tell.
uint64_t wallet_rent_minimum(const RpcClient& client);

// Whether an account lives at `address` (confirmed). RpcError after its message.
Result<bool> destination_account_exists(const RpcClient& client, const Pubkey& address);

// The refusal of a recipient without an account, as one message.
void print_refusing_no_account(std::string_view address);

// The report of a wallet transfer; true for a send (confirmed or not) and a successful dry run.
bool print_wallet_send_result(const SendResult& result, bool dry_run);

// The send options of every wallet transaction (no priority fee, 200000 units).
SendOptions wallet_send_options(bool dry_run);

}  // namespace vmr

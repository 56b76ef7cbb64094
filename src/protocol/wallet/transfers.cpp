/*
 * Moves SOL and tokens out of a wallet and claims farm rewards. Sending and claiming read their
 * words first, then open a session that supplies the signer and the RPC client, then check the
 * accounts on chain, and only then build and send instructions. Sending a whole balance turns the
 * amount found into decimal text and joins the path of an ordinary send, where it is parsed again.
 * Distribution opens no session: it loads the encrypted store, signs with the active wallet and
 * sends its transfers in batches.
 */
#include "protocol/wallet/transfers.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/accounts/farm_account.hpp"
#include "core/args.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/known_tokens.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/token_resolve.hpp"
#include "core/well_known.hpp"
#include "protocol/farm/addresses.hpp"
#include "protocol/farm/instructions.hpp"
#include "protocol/wallet/wallet_common.hpp"

namespace vmr {
namespace {

// The action codes serve here only as the argument of wallet_next_steps, which supplies the
// follow-up steps; they do not enter the transaction.
constexpr uint8_t kActionSend = 59;
constexpr uint8_t kActionClaim = 62;
constexpr uint8_t kActionDistribute = 67;
// Commitment level for the balance, destination token account and farm reads. On Solana it sees
// recent blocks sooner than "finalized" does.
constexpr std::string_view kConfirmed = "confirmed";

// The options of send and send-all.
struct SendOptionWords {
  // Left empty, the transfer is in SOL; send_with_session chooses the path by this field alone.
  // Like the other two views it owns no text, so the words it refers to must outlive the struct.
  std::optional<std::string_view> token;
  std::optional<std::string_view> password;
  std::optional<std::string_view> keypair;
  // Goes both to open_wallet_session and to the final report, and the two must agree.
  bool dry_run = false;
  bool new_recipient = false;
};

constexpr OptionSpec kTokenOption{"--token", OptionKind::Value};
constexpr OptionSpec kNewRecipientOption{"--new-recipient", OptionKind::Flag};
constexpr OptionSpec kTransferToOption{"--to", OptionKind::Value};
constexpr OptionSpec kSendOptions[] = {kTokenOption, kPasswordOption, kKeypairOrKOption,
                                       kDryRunOption, kNewRecipientOption};
// Leaves out --token and --new-recipient: the reward mint comes from the farm account, and the
// rewards go to a token account of the signer.
constexpr OptionSpec kClaimOptions[] = {kPasswordOption, kKeypairOrKOption, kDryRunOption};

// The words of send, send-all and claim after their `positional` words, read against `specs`.
Result<SendOptionWords> read_send_options(Args words, size_t positional,
                                          std::span<const OptionSpec> specs,
                                          std::string_view command) {
  // `positional` is the number of leading words that are not options: 2 for send (address and
  // amount), 1 for send-all and claim.
  auto scanned = scan_send_options(words, positional, specs, {command});
  if (!scanned) return fail(scanned.error());
  SendOptionWords o;
  o.token = scanned->value(kTokenOption.name);
  o.password = scanned->value(kPasswordOption.name);
  o.keypair = scanned->value(kKeypairOrKOption.name);
  o.dry_run = scanned->has(kDryRunOption.name);
  o.new_recipient = scanned->has(kNewRecipientOption.name);
  return o;
}

// The result of a wallet transfer once its report is printed: a send that is not confirmed, a
// failed simulation and a failure keep their errors (the node unreachable stays a network error).
CommandResult finish_transfer(const SendResult& result, bool dry_run, uint8_t action) {
  // The report is printed before any error is returned, so a failed send is shown too. The
  // specific error of the result comes next, and TransactionFailed covers a result that the report
  // counts as failed without such an error. Next steps follow success only.
  const bool ok = print_wallet_send_result(result, dry_run);
  if (auto e = send_result_to_error(result)) return fail(*e);
  if (!ok) return fail(Error::TransactionFailed);
  print_next_steps(wallet_next_steps(action));
  return {};
}

// Refuses a destination without any account unless the user said it is new.
CommandResult check_destination(const SendSession& session, const Pubkey& destination,
                                std::string_view destination_text, bool new_recipient) {
  // A failed lookup is an error even with --new-recipient, because the flag only excuses an
  // account known to be absent. A mistyped address can still be well formed, so a missing account
  // is the sign that makes the user confirm it.
  auto exists = destination_account_exists(session.client, destination);
  if (!exists) return fail(exists.error());
  if (!*exists && !new_recipient) {
    print_refusing_no_account(destination_text);
    return fail(Error::InvalidAddress);
  }
  return {};
}

// The mint and decimals of a --token argument; the refusals of send.
Result<ResolvedToken> resolve_send_token(const RpcClient& client, std::string_view text) {
  // The local pass only separates a word that is neither symbol nor address (InvalidAddress) from
  // a mint whose decimals cannot be obtained (AccountNotFound). The value returned comes from the
  // second call, which has the client.
  auto local = resolve_token_arg_locally(text);
  if (!local) {
    eprint("Error: '{}' is not a known token symbol or valid mint address\n", shown_word(text));
    return fail(Error::InvalidAddress);
  }
  auto token = resolve_token_arg(client, text);  // prints the cannot-read-decimals refusal
  if (!token) return fail(Error::AccountNotFound);
  return token;
}

// Transfers between the associated token accounts of the signer and the destination. The token is
// resolved first because the amount cannot be scaled without its decimals: with 6 decimals, "1.5"
// means 1500000 raw units. Both addresses, the creation and the mint must agree on one token
// program, since its id is part of the address derivation.
CommandResult send_token(const SendSession& session, const Pubkey& destination,
                         std::string_view destination_text, std::string_view amount_text,
                         const SendOptionWords& o) {
  auto token = resolve_send_token(session.client, *o.token);
  if (!token) return fail(token.error());
  auto raw = parse_wallet_amount(amount_text, token->decimals);
  if (!raw) return fail(raw.error());
  const Pubkey& owner = session.signer.public_key;
  auto source = derive_ata(owner, token->mint, kTokenProgramId);
  if (!source) {
    eprint("Error: Failed to derive source ATA\n");
    return fail(Error::PDADerivationFailed);
  }
  auto target = derive_ata(destination, token->mint, kTokenProgramId);
  if (!target) {
    eprint("Error: Failed to derive destination ATA\n");
    return fail(Error::PDADerivationFailed);
  }
  auto target_account = rpc_get_account_info(session.client, *target, kConfirmed);
  const bool target_exists = target_account && target_account->has_value();
  // An existing token account already shows that the destination is in use, so the wallet itself
  // is looked up only when the token account was not found.
  if (!target_exists) {
    if (auto ok = check_destination(session, destination, destination_text, o.new_recipient); !ok) {
      return ok;
    }
  }
  eprint("Sending {} tokens to {} ({}ch)\n", format_decimal_amount_short(*raw, token->decimals),
         destination_text, destination_text.size());
  // Instructions run in list order, so the creation must stand before the transfer that needs the
  // account. They share one transaction: if the transfer fails, the creation is undone as well.
  // Each builder fills its new element at once, before the next emplace_back can move the vector's
  // storage.
  std::vector<Instruction> ixs;
  if (!target_exists) {
    eprint("Creating destination token account...\n");
    build_ata_create_ix(ixs.emplace_back(), owner, destination, token->mint, kTokenProgramId);
  }
  build_token_transfer_ix(ixs.emplace_back(), *source, *target, owner, *raw);
  return finish_transfer(send_in_session(session, ixs, kWalletComputeUnits), o.dry_run,
                         kActionSend);
}

CommandResult send_sol(const SendSession& session, const Pubkey& destination,
                       std::string_view destination_text, std::string_view amount_text,
                       const SendOptionWords& o) {
  auto raw = parse_wallet_amount(amount_text, kSolDecimals);
  if (!raw) return fail(raw.error());
  const Pubkey& owner = session.signer.public_key;
  auto balance = rpc_get_balance(session.client, owner, kConfirmed);
  if (!balance) {
    eprint("Error: Failed to fetch SOL balance\n");
    return fail(Error::RpcError);
  }
  // What must stay behind: the rent-exempt minimum of the sender's account plus the fee for one
  // signature. If these were 890880 and 5000 lamports, a balance of 1000000000 would leave
  // 999104120 to send.
  const uint64_t reserve = wallet_rent_minimum(session.client) + kSignatureFeeLamports;
  // The amounts are unsigned, so the comparison comes before the subtraction. A balance of 500000
  // against a reserve of 895880 gives 0 and not a huge wrapped number.
  const uint64_t available = reserve < *balance ? *balance - reserve : 0;
  // An amount equal to `available` passes, which send-all relies on, as it asks for exactly that
  // much.
  if (available < *raw) {
    eprint("Error: Insufficient balance. Have {} SOL, can send max {} SOL (reserving rent + fee)\n",
           format_decimal_amount(*balance, kSolDecimals),
           format_decimal_amount(available, kSolDecimals));
    return fail(Error::InsufficientBalance);
  }
  if (auto ok = check_destination(session, destination, destination_text, o.new_recipient); !ok) {
    return ok;
  }
  eprint("Sending {} SOL ({} lamports) to {} ({}ch)\n", format_decimal_amount(*raw, kSolDecimals),
         *raw, destination_text, destination_text.size());
  Instruction transfer;
  build_system_transfer_ix(transfer, owner, destination, *raw);
  return finish_transfer(send_in_session(session, std::span(&transfer, 1), kWalletComputeUnits),
                         o.dry_run, kActionSend);
}

// send once its words are read and its session is open.
CommandResult send_with_session(const SendSession& session, const Pubkey& destination,
                                std::string_view destination_text, std::string_view amount_text,
                                const SendOptionWords& o) {
  // Both send and send-all arrive here, so amount_text must be a decimal amount in whole tokens or
  // SOL, not raw units.
  if (o.token) return send_token(session, destination, destination_text, amount_text, o);
  return send_sol(session, destination, destination_text, amount_text, o);
}

constexpr WordRefusal kDestinationRefusal{"Error: Invalid destination address\n",
                                          Error::InvalidAddress};

// Splits "a,,b" into "a", "", "b".
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // Without a further comma, `comma` is npos and the count is far larger than the rest, which
    // substr cuts to the end of the text. After a trailing comma `start` equals the size, which
    // substr allows, and an empty piece is added; an empty text gives one empty piece.
    pieces.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

CommandResult wallet_send(const Context& ctx, Args words) {
  if (words.size() < 2) {
    eprint(
        "Usage: vmr wallet send <to-address> <amount> [--token <symbol|mint>] [--password <pw>] "
        "[--dry-run] [--new-recipient]\n");
    return fail(Error::MissingArgument);
  }
  // The address and the options are checked before the session is opened, so a mistyped command is
  // refused before the wallet is touched.
  auto destination = parse_address_word(words[0], kDestinationRefusal);
  if (!destination) return fail(destination.error());
  auto options = read_send_options(words, 2, kSendOptions, "vmr wallet send");
  if (!options) return fail(options.error());
  const SendOptionWords& o = *options;
  auto session =
      open_wallet_session(ctx, wallet_password(ctx.settings(), o.password), o.keypair, o.dry_run);
  if (!session) return fail(session.error());
  return send_with_session(*session, *destination, words[0], words[1], o);
}

// Finds the sendable balance, writes it as decimal text and passes it to send_with_session. The
// recipient checks and the transfer are therefore those of send, and the text must parse back to
// the same raw amount.
CommandResult wallet_send_all(const Context& ctx, Args words) {
  auto destination = required_address_word(
      words, {.usage = "Usage: vmr wallet send-all <to-address> [--token <symbol|mint>] "
                       "[--password <pw>] [--dry-run] [--new-recipient]\n",
              .invalid = kDestinationRefusal});
  if (!destination) return destination.error();
  auto options = read_send_options(words, 1, kSendOptions, "vmr wallet send-all");
  if (!options) return fail(options.error());
  const SendOptionWords& o = *options;
  auto session =
      open_wallet_session(ctx, wallet_password(ctx.settings(), o.password), o.keypair, o.dry_run);
  if (!session) return fail(session.error());
  const Pubkey& owner = session->signer.public_key;
  // Owns the text, because send_with_session takes only a view of it.
  std::string amount_text;
  if (o.token) {
    auto local = resolve_token_arg_locally(*o.token);
    if (!local) {
      eprint("Error: Cannot resolve token '{}'\n", shown_word(*o.token));
      return fail(Error::InvalidAddress);
    }
    // A known token brings its own mint; otherwise the word was itself a mint address. Only the
    // mint is needed to find the source account, so the decimals wait until a balance above zero
    // is known.
    const Pubkey mint = local->token ? local->token->mint : local->mint;
    auto source = derive_ata(owner, mint, kTokenProgramId);
    if (!source) {
      eprint("Error: Failed to derive source ATA\n");
      return fail(Error::PDADerivationFailed);
    }
    auto account = rpc_get_account_info_default(session->client, *source);
    if (!account || !account->has_value()) {
      eprint("No token account found for this token\n");
      return fail(Error::AccountNotFound);
    }
    const std::optional<uint64_t> held = token_account_amount((*account)->data);
    if (!held) {
      eprint("Error: Invalid token account data\n");
      return fail(Error::InvalidArgument);
    }
    const uint64_t raw = *held;
    if (raw == 0) {
      eprint("Token balance is 0\n");
      return fail(Error::InsufficientBalance);
    }
    auto token = resolve_send_token(session->client, *o.token);
    if (!token) return fail(token.error());
    amount_text = format_decimal_amount_short(raw, token->decimals);
  } else {
    auto balance = rpc_get_balance(session->client, owner, kConfirmed);
    if (!balance) {
      eprint("Error: Failed to fetch balance\n");
      return fail(Error::RpcError);
    }
    // Must be the same reserve as in send_sol, which reads the balance again and compares. With a
    // larger reserve there, the amount computed here would be refused; a balance that drops
    // between the two reads has the same effect.
    const uint64_t reserve = wallet_rent_minimum(session->client) + kSignatureFeeLamports;
    // Equality is refused too, since it would leave an amount of 0 to send.
    if (reserve >= *balance) {
      eprint("No sendable SOL (balance too low for rent exemption)\n");
      return fail(Error::InsufficientBalance);
    }
    amount_text = format_decimal_amount(*balance - reserve, kSolDecimals);
  }
  return send_with_session(*session, *destination, words[0], amount_text, o);
}

// Pays the same amount of SOL from the active wallet to other wallets of the store. The amount is
// per wallet, not a total: 0.1 for three targets spends 0.3 SOL plus fees.
CommandResult run_wallet_distribute(const Context& ctx, Args words) {
  if (words.empty()) {
    eprint(
        "Usage: vmr wallet distribute <amount> [--to label1,label2,...] [--token <mint>] "
        "[--password <pw>]\n");
    return fail(Error::MissingArgument);
  }
  // --token is taken with its value and ignored: distribute moves SOL only.
  static constexpr OptionSpec kOptions[] = {kPasswordOption, kTransferToOption, kTokenOption};
  auto scanned = scan_send_options(words, 1, kOptions, {"vmr wallet distribute"});
  if (!scanned) return fail(scanned.error());
  const std::optional<std::string_view> password_word = scanned->value(kPasswordOption.name);
  const std::optional<std::string_view> to = scanned->value(kTransferToOption.name);
  auto lamports = parse_wallet_amount(words[0], kSolDecimals);
  if (!lamports) return fail(lamports.error());
  const std::string password = wallet_password(ctx.settings(), password_word);
  auto store = load_wallet_store_reporting(password);
  if (!store) return fail(store.error());
  // One wallet pays, so at least one more is needed to receive.
  if (store->entries.size() < 2) {
    eprint("Error: Need at least 2 wallets to distribute\n");
    return fail(Error::InvalidArgument);
  }
  auto seed = decrypt_active_wallet_seed(*store, password);
  if (!seed) {
    eprint("Error: Failed to decrypt wallet\n");
    return fail(Error::DecryptionFailed);
  }
  auto payer = keypair_from_seed(seed->span());
  if (!payer) {
    eprint("Error: Failed to derive keypair\n");
    return fail(Error::InvalidSecretKey);
  }
  const auto& config = ctx.config();
  if (!config) return fail(config.error());

  std::vector<Pubkey> targets;
  if (to) {
    // Unknown labels are warned about and left out, and the rest still go ahead. A label given
    // twice is added twice and paid twice.
    for (std::string_view piece : split_commas(*to)) {
      if (auto found = find_wallet_by_label(*store, piece)) {
        targets.push_back(store->entries[*found].pubkey);
      } else {
        eprint("Warning: wallet '{}' not found, skipping\n", shown_word(piece));
      }
    }
  } else {
    for (size_t i = 0; i < store->entries.size(); ++i) {
      // Without --to the targets are the whole store except the active wallet, which is the payer.
      if (i != store->active) targets.push_back(store->entries[i].pubkey);
    }
  }
  // Nothing could be distributed: refused.
  if (targets.empty()) {
    eprint("No target wallets\n");
    return fail(Error::InvalidArgument);
  }
  eprint("Distributing {} SOL to {} wallets...\n", format_decimal_amount(*lamports, kSolDecimals),
         targets.size());
  const RpcClient client = ctx.rpc_client(*config);
  const Signer signer{*payer, payer->public_key};
  size_t sent = 0;
  // Walks the targets in half-open ranges. With 7 targets and a batch size of 3 these would be
  // 0-3, 3-6 and 6-7; std::min shortens the last one, and `i - start` turns the target index into
  // a place in the batch.
  for (size_t start = 0; start < targets.size(); start += kDistributeBatch) {
    const size_t end = std::min(targets.size(), start + kDistributeBatch);
    std::vector<Instruction> batch(end - start);
    for (size_t i = start; i < end; ++i) {
      build_system_transfer_ix(batch[i - start], payer->public_key, targets[i], *lamports);
    }
    const SendResult result = send_and_confirm(client, batch, payer->public_key,
                                               std::span(&signer, 1), wallet_send_options(false));
    // The transfers of a batch share one transaction and succeed or fail together, so the whole
    // batch is counted at once. A failed batch does not stop the loop: if the second of the
    // batches 3, 3 and 1 fails, the report says 4/7, the command returns an error and the paid
    // wallets stay paid.
    if (print_wallet_send_result(result, false)) sent += batch.size();
  }
  eprint("\nDistributed to {}/{} wallets\n", sent, targets.size());
  if (sent < targets.size()) return fail(Error::TransactionFailed);
  print_next_steps(wallet_next_steps(kActionDistribute));
  return {};
}

// Reads the farm account to learn its pool and reward mint, derives the other accounts of the
// claim from them and sends a single instruction.
CommandResult wallet_claim(const Context& ctx, Args words) {
  auto farm = required_address_word(
      words, {.usage = "Usage: vmr wallet claim <farm-address> [--password <pw>] [--dry-run]\n",
              .invalid = {"Error: Invalid farm address\n", Error::InvalidAddress}});
  if (!farm) return farm.error();
  auto options = read_send_options(words, 1, kClaimOptions, "vmr wallet claim");
  if (!options) return fail(options.error());
  const SendOptionWords& o = *options;
  auto session =
      open_wallet_session(ctx, wallet_password(ctx.settings(), o.password), o.keypair, o.dry_run);
  if (!session) return fail(session.error());
  const Pubkey& owner = session->signer.public_key;
  const Pubkey& program = session->program_id();

  auto account = rpc_get_program_account(session->client, *farm, program, kConfirmed);
  if (!account) {
    // InvalidAccountData gets its own message, which names the program the account was expected to
    // belong to; other errors are reported as a failed fetch.
    if (account.error() == Error::InvalidAccountData) {
      print_not_program_account(*farm, program);
    } else {
      eprint("Error: Failed to fetch farm account\n");
    }
    return fail(read_failure_error(account.error(), Error::InvalidArgument));
  }
  // The read itself succeeded, but there is no account at this address.
  if (!account->has_value()) {
    eprint("Error: Farm not found at {}\n", words[0]);
    return fail(Error::InvalidArgument);
  }
  auto state = parse_farm_account((*account)->data);
  if (!state) {
    eprint("Error: Invalid farm data\n");
    return fail(Error::InvalidArgument);
  }
  // Derived from the farm and the signer together, so each wallet has its own position in a farm.
  auto position = derive_user_position_pda(program, *farm, owner);
  if (!position) {
    eprint("Error: Failed to derive user position PDA\n");
    return fail(Error::InvalidArgument);
  }
  auto reward_account = derive_ata(owner, state->reward_mint, kTokenProgramId);
  if (!reward_account) {
    eprint("Error: Failed to derive reward ATA\n");
    return fail(Error::InvalidArgument);
  }
  // The vault depends on the pool and the reward mint, not on the farm address, which is why the
  // farm data must be parsed first.
  auto vault = derive_farm_vault_pda(program, state->pool, state->reward_mint);
  if (!vault) {
    eprint("Error: Failed to derive reward vault PDA\n");
    return fail(Error::InvalidArgument);
  }
  eprint("\n=== CLAIM REWARDS ===\nFarm: {}\n", words[0]);
  if (o.dry_run) eprint("Mode: DRY RUN\n");
  Instruction claim;
  build_farm_claim_ix(claim, program, position->address, *farm, state->pool, vault->address,
                      *reward_account, owner);
  // send_and_report takes the next steps along with the instruction, so finish_transfer is not
  // used for a claim.
  return send_and_report(*session, std::span(&claim, 1), kWalletComputeUnits,
                         wallet_next_steps(kActionClaim));
}

}  // namespace vmr

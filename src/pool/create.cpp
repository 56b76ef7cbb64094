/*
 * Creates a liquidity pool on Solana, either over two mints named by the user or over two it makes
 * first and funds the payer with. The words are parsed and checked before a signing session is
 * opened; then come up to five transactions in a fixed order: optionally the mints and their
 * funding, then account setup, pool creation and vault initialisation. Each must be confirmed
 * before the next is sent, because the later ones name accounts the earlier ones made. A failure
 * stops the command where it stands, and what was already confirmed stays on-chain.
 */
#include "pool/create.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/next_steps.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_setup.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// In raw units: with the default 9 decimals this is 10 whole tokens of each mint. Changing only
// the decimals changes that amount, so 6 decimals make it 10,000 tokens.
constexpr uint64_t kDefaultInitialSupply = 10'000'000'000;
constexpr uint8_t kDefaultDecimals = 9;
constexpr uint64_t kStableAmp = 1000;
constexpr uint64_t kVolatileAmp = 1;

constexpr uint32_t kMintUnits = 100'000;

// Bytes a pool account must show before its vaults are initialised.
constexpr size_t kPoolReadableBytes = 128;

// The two limits are read by raced, which picks one by the kind of failure. With 2000 ms before
// each retry, the longer limit adds at most 16 seconds of waiting on top of the sends themselves.
constexpr int kSimulationRetries = 8;
constexpr int kPreflightProgramRetries = 2;
constexpr uint64_t kRaceRetrySleepMs = 2000;

constexpr SignerWording kSignerWording{
    .no_keypair = kCreationNoKeypairLine,
    .load_failed = "Failed to load keypair: {error}\n",
    .load_failed_result = Error::FileNotFound,
};

constexpr std::string_view kUsage =
    "Usage: vmr pool create <mint0> <mint1> [options]\n"
    "       vmr pool create --new-tokens [options]\n"
    "\nOptions:\n"
    "  --amp <value>          Amplification coefficient (default: 100 for stable, 1 for "
    "volatile)\n"
    "  --type <type>          Pool type: 'stable' or 'volatile' (default: volatile)\n"
    "  --new-tokens           Create new token mints and fund your wallet\n"
    "  --initial-supply <n>   Initial token supply in raw units (default: 10000000000)\n"
    "  --decimals <n>         Token decimals for new mints (default: 9)\n"
    "  -k, --keypair          Path to keypair file\n"
    "\nExamples:\n"
    "  vmr pool create --new-tokens --type volatile\n"
    "  vmr pool create <USDC_mint> <USDT_mint> --type stable --amp 1000\n";

// A failed send is a failed transaction, unless it never reached the node (no blockhash, no
// answer): that one is a network failure.
Error failed_send_error(const SendResult& r) {
  return send_result_to_error(r).value_or(Error::TransactionFailed);
}

// The text members are views into the command's words, so those must outlive this struct. `amp`
// stays empty when it is not given, because its default depends on the pool type, which may stand
// later on the line.
struct CreateArgs {
  std::optional<std::string_view> mint0_text, mint1_text;
  std::optional<uint64_t> amp;
  std::string_view pool_type = "volatile";
  bool new_tokens = false;
  uint64_t initial_supply = kDefaultInitialSupply;
  uint8_t decimals = kDefaultDecimals;
  std::optional<std::string_view> keypair_path;
};

constexpr OptionSpec kAmpOption{"--amp", OptionKind::Value};
constexpr OptionSpec kTypeOption{"--type", OptionKind::Value};
constexpr OptionSpec kNewTokensOption{"--new-tokens", OptionKind::Flag};
constexpr OptionSpec kInitialSupplyOption{"--initial-supply", OptionKind::Value};
constexpr OptionSpec kDecimalsOption{"--decimals", OptionKind::Value};
constexpr OptionSpec kCreateOptions[] = {kAmpOption,       kKeypairOrKOption,    kTypeOption,
                                         kNewTokensOption, kInitialSupplyOption, kDecimalsOption};

// The two mint words stand anywhere among the options. The numbers and the type are checked in the
// order they stand, so the first bad one is the one reported.
Result<CreateArgs> read_create_args(Args words) {
  auto scanned =
      scan_send_options(words, 0, kCreateOptions, {"vmr pool create", 2}, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  CreateArgs a;
  // This pass checks values and stores the numbers; the type, the flag and the keypair path are
  // taken from the scan afterwards. The range of `amp` is left to pool_create, which also has the
  // default at hand.
  for (const ScannedWord& w : scanned->in_line_order()) {
    if (w.option == kAmpOption.name) {
      auto n = parse_decimal<uint64_t>(w.word);
      if (!n) {
        print_invalid_amp_value(w.word);
        return fail(Error::InvalidArgument);
      }
      a.amp = *n;
    } else if (w.option == kInitialSupplyOption.name) {
      auto n = parse_decimal<uint64_t>(w.word);
      if (!n) {
        eprint("Invalid initial supply: {}\n", shown_word(w.word));
        return fail(Error::InvalidArgument);
      }
      a.initial_supply = *n;
    } else if (w.option == kDecimalsOption.name) {
      auto n = parse_decimal<uint8_t>(w.word);
      if (!n) {
        eprint("Invalid decimals: {}\n", shown_word(w.word));
        return fail(Error::InvalidArgument);
      }
      a.decimals = *n;
    } else if (w.option == kTypeOption.name && w.word != "stable" && w.word != "volatile") {
      // Any other word would make a volatile pool of a type the user did not name.
      print_invalid_option_value(kTypeOption.name, w.word);
      return fail(Error::InvalidArgument);
    }
  }
  const auto& positional = scanned->positional();
  // One mint or none is no error here, since --new-tokens needs neither. pool_create decides
  // whether the two are missing.
  if (!positional.empty()) a.mint0_text = positional[0];
  if (positional.size() > 1) a.mint1_text = positional[1];
  if (auto type = scanned->value(kTypeOption.name)) a.pool_type = *type;
  a.new_tokens = scanned->has(kNewTokensOption.name);
  a.keypair_path = scanned->value(kKeypairOrKOption.name);
  return a;
}

std::string signature_text(const SendResult& r) { return to_base58(r.signature); }

struct NewMints {
  Keypair mint0, mint1;
};

// Creates two mints (authority the payer) and funds the payer with `supply` of each.
Result<NewMints> create_new_tokens(const RpcClient& client, const Signer& payer, uint64_t supply,
                                   uint8_t decimals) {
  auto mint0 = fresh_keypair(client.seams);
  if (!mint0) return fail(mint0.error());
  auto mint1 = fresh_keypair(client.seams);
  if (!mint1) return fail(mint1.error());
  // Both token accounts of the payer are derived before anything is sent, so a failed derivation
  // leaves nothing on-chain.
  auto user0 = derive_ata(payer.pubkey, mint0->public_key, kTokenProgramId);
  if (!user0) {
    stderr_write("Failed to derive user ATA for mint0.\n");
    return fail(Error::InvalidArgument);
  }
  auto user1 = derive_ata(payer.pubkey, mint1->public_key, kTokenProgramId);
  if (!user1) {
    stderr_write("Failed to derive user ATA for mint1.\n");
    return fail(Error::InvalidArgument);
  }
  eprint(
      "\n=== Creating Token Mints ===\n  Mint0:   {}\n  Mint1:   {}\n  Supply:  {} each ({} "
      "decimals)\n\nSending mint creation transaction (create+init)...\n",
      to_base58(mint0->public_key), to_base58(mint1->public_key), supply, decimals);

  // A mint's account must exist before it can be initialised, hence the create and initialise
  // pairs. All four instructions share one transaction, so either both mints come into being or
  // neither does.
  Instruction mint_ixs[4];
  build_system_create_account_ix(mint_ixs[0], payer.pubkey, mint0->public_key, kMintAccountLamports,
                                 kMintAccountSize, kTokenProgramId);
  build_token_initialize_mint2_ix(mint_ixs[1], mint0->public_key, decimals, payer.pubkey);
  build_system_create_account_ix(mint_ixs[2], payer.pubkey, mint1->public_key, kMintAccountLamports,
                                 kMintAccountSize, kTokenProgramId);
  build_token_initialize_mint2_ix(mint_ixs[3], mint1->public_key, decimals, payer.pubkey);
  // The system program requires a new account to sign its own creation, so both mint keys sign
  // beside the payer. Later transactions name the mints only by public key.
  const Signer mint_signers[] = {payer, Signer{*mint0, mint0->public_key},
                                 Signer{*mint1, mint1->public_key}};
  SendResult minted = send_and_confirm(client, mint_ixs, payer.pubkey, mint_signers,
                                       creation_send_options(kMintUnits));
  // A send has three outcomes, tested in this order here and after the other sends: failed, sent
  // but not seen confirmed, and confirmed. Only the last lets the command go on.
  if (minted.tag == SendResult::Tag::failed) {
    eprint("Mint creation failed: {}\n", minted.message);
    return fail(failed_send_error(minted));
  }
  if (!sent_and_confirmed(minted)) {
    stderr_write("Mint creation sent but NOT confirmed\n");
    return fail(Error::TransactionFailed);
  }
  // The funding transaction names the mints; give the node time to show them (and go on anyway).
  wait_for_account(client, mint0->public_key, kMintAccountSize);

  stderr_write("Sending ATA + mint-to transaction...\n");
  // The token accounts come first because a mint-to needs its destination to exist. The payer can
  // sign the minting because it was made the mint authority above. `supply` is passed on as raw
  // units, the same for both mints.
  Instruction fund_ixs[4];
  build_ata_create_ix(fund_ixs[0], payer.pubkey, payer.pubkey, mint0->public_key, kTokenProgramId);
  build_ata_create_ix(fund_ixs[1], payer.pubkey, payer.pubkey, mint1->public_key, kTokenProgramId);
  build_token_mint_to_ix(fund_ixs[2], mint0->public_key, *user0, payer.pubkey, supply);
  build_token_mint_to_ix(fund_ixs[3], mint1->public_key, *user1, payer.pubkey, supply);
  const Signer payer_only[] = {payer};
  SendResult funded = send_and_confirm(client, fund_ixs, payer.pubkey, payer_only,
                                       creation_send_options(kCreationSetupUnits));
  // The mints already exist at this point. A new run does not take them up again: it draws fresh
  // keypairs and creates two others.
  if (funded.tag == SendResult::Tag::failed) {
    eprint("Token funding failed: {}\n", funded.message);
    return fail(failed_send_error(funded));
  }
  if (!sent_and_confirmed(funded)) {
    stderr_write("Token funding sent but NOT confirmed\n");
    return fail(Error::TransactionFailed);
  }
  return NewMints{*mint0, *mint1};
}

// Tells whether a failed send deserves another try, `retries` being the number already made. A
// simulation failure is retried while that is below 8 and a preflight program failure while it is
// below 2; other kinds are final. The count is shared between kinds, so a preflight program
// failure that follows two simulation retries ends the loop. A transaction sent but unconfirmed is
// not retried, as it may still land.
bool raced(const SendResult& r, int retries) {
  if (r.tag != SendResult::Tag::failed) return false;
  if (r.kind == SendFailureKind::simulation) return retries < kSimulationRetries;
  if (r.kind == SendFailureKind::preflight_program) return retries < kPreflightProgramRetries;
  return false;
}

// The pool and its accounts over mint0 and mint1 (both paths of the command).
CommandResult create_pool_accounts(const RpcClient& client, const Pubkey& program_id,
                                   const Signer& payer, const Pubkey& mint0, const Pubkey& mint1,
                                   uint64_t amp, std::string_view pool_type,
                                   const NewMints* new_mints) {
  // The address comes from the program and mint0 alone. Swapping the two mints therefore gives
  // another pool address, while a second pool with the same mint0 and a different mint1 meets the
  // first one's address and is refused below.
  auto pool = derive_pool_pda(program_id, mint0);
  if (!pool) {
    stderr_write("Failed to derive pool PDA.\n");
    return fail(Error::InvalidArgument);
  }
  const std::string pool_text = to_base58(pool->address);
  // Looked up before anything is sent for the pool, so an existing pool costs no transaction fee
  // for setup.
  auto existing = rpc_get_account_info(client, pool->address, "confirmed");
  if (auto reachable = stop_unless_reachable(existing); !reachable) return reachable;
  // An account without data counts as free: an address that merely holds lamports does not pass
  // for a pool.
  if (existing && existing->has_value() && !(*existing)->data.empty()) {
    print_error_pool_already_exists(pool_text);
    return fail(Error::InvalidArgument);
  }
  // Both vault addresses follow from the pool address and a mint, so they are known, and can be
  // printed, before the accounts exist.
  auto vault0 = derive_pool_vault(pool->address, mint0);
  if (!vault0) {
    stderr_write("Failed to derive vault0 ATA.\n");
    return fail(Error::InvalidArgument);
  }
  auto vault1 = derive_pool_vault(pool->address, mint1);
  if (!vault1) {
    stderr_write("Failed to derive vault1 ATA.\n");
    return fail(Error::InvalidArgument);
  }
  // Unlike the pool and the vaults, the LP mint has a random address, so each run that gets this
  // far uses a new one. The setup step receives the whole keypair; the vault initialisation needs
  // only its public key.
  auto lp_mint = fresh_keypair(client.seams);
  if (!lp_mint) return fail(lp_mint.error());

  eprint(
      "\n=== Creating Pool ===\n\nPool Type:     {}\nAmplification: {}\n\nAddresses:\n"
      "  Pool:        {}\n  Token0:      {}\n  Token1:      {}\n  Vault0:      {}\n"
      "  Vault1:      {}\n  LP Mint:     {}\n",
      pool_type, amp, pool_text, to_base58(mint0), to_base58(mint1), to_base58(*vault0),
      to_base58(*vault1), to_base58(lp_mint->public_key));

  stderr_write("\nSending account setup transaction (4 instructions)...\n");
  SendResult set_up = send_pool_account_setup(client, payer, *lp_mint, pool->address, mint0, mint1);
  if (set_up.tag == SendResult::Tag::failed) {
    eprint("Account setup failed: {}\n", set_up.message);
    return fail(failed_send_error(set_up));
  }
  // Without confirmation the accounts that pool creation builds on may be absent, so the command
  // stops and gives the signature for the user to look up.
  if (!sent_and_confirmed(set_up)) {
    eprint("Account setup sent but NOT confirmed: {}\n", signature_text(set_up));
    return fail(Error::ConfirmationTimeout);
  }
  eprint("Account setup confirmed: {}\n", signature_text(set_up));

  stderr_write("Sending pool creation transaction...\n");
  const Pubkey& program = program_id;
  Instruction create;
  // The bump belongs to the address found by derive_pool_pda; the two must be passed on as a pair.
  build_create_pool_ix(create, program, pool->address, mint0, mint1, payer.pubkey, kSystemProgramId,
                       amp, pool->bump);
  // Retried, unlike the other sends here, because the node that simulates it may not yet show the
  // accounts the setup has just made.
  SendResult created = send_create_pool_with_retries(client, create, payer);
  if (created.tag == SendResult::Tag::failed) {
    eprint("Pool creation failed: {}\n", created.message);
    return fail(failed_send_error(created));
  }
  if (!sent_and_confirmed(created)) {
    stderr_write("Pool creation sent but NOT confirmed — aborting before vault init.\n");
    return fail(Error::ConfirmationTimeout);
  }
  // A confirmed transaction does not mean that the node already serves the new account. The
  // initialisation names the pool, so this wait must succeed, whereas the wait after mint creation
  // may run out without ending the command.
  if (!wait_for_account(client, pool->address, kPoolReadableBytes)) {
    stderr_write(
        "Pool account not readable after createpool confirmation — aborting before vault "
        "init.\n");
    return fail(Error::ConfirmationTimeout);
  }

  stderr_write("Sending vault/LP init transaction (3 instructions)...\n");
  Instruction init[3];
  build_pool_init_ixs(init, program, pool->address, *vault0, *vault1, lp_mint->public_key,
                      payer.pubkey);
  // The payer is the only signer: the LP mint's key is not used again after the setup.
  const Signer payer_only[] = {payer};
  SendResult initialised =
      send_and_confirm(client, init, payer.pubkey, payer_only, creation_send_options());
  if (initialised.tag == SendResult::Tag::failed) {
    eprint("\nTransaction failed: {}\n", initialised.message);
    return fail(failed_send_error(initialised));
  }
  if (!sent_and_confirmed(initialised)) {
    eprint(
        "\nPool creation sent but NOT confirmed.\nSignature: {}\nThe pool may not exist "
        "on-chain. Verify before proceeding.\n",
        signature_text(initialised));
    return fail(Error::ConfirmationTimeout);
  }
  eprint("\nPool created successfully!\nTransaction: {}\n\nPool address: {}\n",
         signature_text(initialised), pool_text);
  // Printed only for mints made in this run, whose addresses the user has not supplied. The
  // pointer serves as a flag here; the addresses come from `mint0` and `mint1`.
  if (new_mints != nullptr) eprint("Mint0: {}\nMint1: {}\n", to_base58(mint0), to_base58(mint1));
  print_next_steps(next_steps_with(kNextStepsPoolCreated, kSlotPool, pool_text));
  return {};
}

}  // namespace

// Sends the one-instruction transaction and repeats it while raced allows, then returns the last
// result unchanged, so the caller words the failure. Each try is a full send and confirm. If
// simulation fails every time, the count runs from 0 to 8 and nine sends are made; if the
// preflight program check fails every time, three are made.
SendResult send_create_pool_with_retries(const RpcClient& client, const Instruction& create_pool,
                                         const Signer& payer) {
  const Signer payer_only[] = {payer};
  const std::span<const Instruction> ixs(&create_pool, 1);
  SendResult result = send_and_confirm(client, ixs, payer.pubkey, payer_only,
                                       creation_send_options(kCreationSetupUnits));
  for (int retries = 0; raced(result, retries);) {
    ++retries;
    eprint("  pre-flight raced (RPC lag) — retry {}/8 after wait...\n", retries);
    // The wait goes through the client's seams rather than the system clock, so a caller that
    // replaces the sleeper can run the retries without delay.
    client.seams.sleep_ms(kRaceRetrySleepMs);
    result = send_and_confirm(client, ixs, payer.pubkey, payer_only,
                              creation_send_options(kCreationSetupUnits));
  }
  return result;
}

CommandResult pool_create(const Context& ctx, Args words) {
  auto args = read_create_args(words);
  if (!args) return fail(args.error());
  // The mints, like the amplification below, are checked before the session is opened, so a faulty
  // command line is reported without loading a keypair.
  if (!args->new_tokens && !(args->mint0_text && args->mint1_text)) {
    stderr_write(kUsage);
    return fail(Error::MissingArgument);
  }
  const uint64_t amp = args->amp.value_or(args->pool_type == "stable" ? kStableAmp : kVolatileAmp);
  // The bounds apply to the value finally chosen. An explicit --amp 0 is not taken for a missing
  // option: value_or keeps the 0 and it is refused here.
  if (amp < 1 || amp > kMaxCreateAmp) {
    print_error_amp_out_of_range(amp);
    return fail(Error::InvalidArgument);
  }
  auto session =
      open_send_session(ctx, SendFlags{.keypair_path = args->keypair_path}, kSignerWording);
  if (!session) return fail(session.error());
  const Signer payer{session->signer, session->signer.public_key};
  const RpcClient& client = session->client;

  if (args->new_tokens) {
    auto mints = create_new_tokens(client, payer, args->initial_supply, args->decimals);
    if (!mints) return fail(mints.error());
    // The pointer refers into `mints`, which lives until this call has returned.
    return create_pool_accounts(client, session->program_id(), payer, mints->mint0.public_key,
                                mints->mint1.public_key, amp, args->pool_type, &*mints);
  }
  // Both addresses are decoded before create_pool_accounts is entered, so a bad second mint is
  // reported before any transaction is sent.
  auto mint0 = pubkey_from_base58(*args->mint0_text);
  if (!mint0) {
    eprint("Invalid mint0 address: {}\n", shown_address_word(*args->mint0_text));
    return fail(Error::InvalidAddress);
  }
  auto mint1 = pubkey_from_base58(*args->mint1_text);
  if (!mint1) {
    eprint("Invalid mint1 address: {}\n", shown_address_word(*args->mint1_text));
    return fail(Error::InvalidAddress);
  }
  return create_pool_accounts(client, session->program_id(), payer, *mint0, *mint1, amp,
                              args->pool_type, nullptr);
}

}  // namespace vmr

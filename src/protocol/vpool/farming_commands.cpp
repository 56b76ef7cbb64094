/*
 * Takes a graduated slot through competitive farming with three commands: finit sets up the farm
 * account, farm-commit sends a hash of a secret, and farm-reveal names the winners and, where a
 * commitment exists, discloses the secret. Each command checks its words, opens a slot session,
 * derives or reads the accounts it needs, prints a preview and passes one transaction on for
 * sending. Nothing is kept in memory between commands, so the user carries the farm-state address
 * and the secret from one to the next.
 */
#include "protocol/vpool/farming_commands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/account_read.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/hex.hpp"
#include "core/keypair_source.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "protocol/vpool/addresses.hpp"
#include "protocol/vpool/farm_state.hpp"
#include "protocol/vpool/farming_instructions.hpp"
#include "protocol/vpool/protocol_config.hpp"
#include "protocol/vpool/slot_session.hpp"
#include "protocol/vpool/vp_hash.hpp"

namespace vmr {
namespace {

constexpr uint32_t kFinitComputeUnits = 400'000;
constexpr uint32_t kCommitComputeUnits = 200'000;
constexpr uint32_t kRevealComputeUnits = 400'000;

// finit waits for the AMM pool at most this many reads, this far apart (about 20 seconds).
constexpr int kPoolWaitAttempts = 40;
constexpr uint64_t kPoolWaitIntervalMs = 500;

// A reveal pays at most this many winners; later --winner words are ignored.
constexpr size_t kMaxWinners = 3;

// The words of farm-commit and farm-reveal: the slot is the first word that is neither an option
// nor an option's value; an option's value is the next word when one follows.
struct FarmWords {
  // These are views, not copies. The text behind them has to outlive the scan, whose result is
  // gone once scan_farm_words returns.
  std::optional<std::string_view> slot;
  std::optional<std::string_view> keypair;
  std::optional<std::string_view> farm_state;
  // farm-commit refuses to run without it; farm-reveal accepts its absence, since a farm without a
  // commitment needs no secret.
  std::optional<std::string_view> secret;
  std::vector<std::string_view> winners;
  bool dry_run = false;
};

constexpr OptionSpec kFarmingStateOption{"--farm-state", OptionKind::Value};
constexpr OptionSpec kSecretOption{"--secret", OptionKind::Value};
constexpr OptionSpec kWinnerOption{"--winner", OptionKind::Value};
constexpr OptionSpec kCommitOptions[] = {kKeypairOrKOption, kFarmingStateOption, kSecretOption,
                                         kDryRunOption};
// Differs from the commit list only by --winner.
constexpr OptionSpec kRevealOptions[] = {kKeypairOrKOption, kFarmingStateOption, kSecretOption,
                                         kWinnerOption, kDryRunOption};

Result<FarmWords> scan_farm_words(Args words, bool take_winners) {
  auto scanned = take_winners
                     ? scan_send_options(words, 0, kRevealOptions, {"vmr vpool farm-reveal", 1},
                                         PositionalWords::NoDash)
                     : scan_send_options(words, 0, kCommitOptions, {"vmr vpool farm-commit", 1},
                                         PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  FarmWords w;
  if (!scanned->positional().empty()) w.slot = scanned->positional().front();
  w.keypair = scanned->value(kKeypairOrKOption.name);
  w.farm_state = scanned->value(kFarmingStateOption.name);
  w.secret = scanned->value(kSecretOption.name);
  const auto winners = scanned->values(kWinnerOption.name);
  // Copied into w because the scan result ends with this function.
  w.winners.assign(winners.begin(), winners.end());
  w.dry_run = scanned->has(kDryRunOption.name);
  return w;
}

SendFlags farm_flags(const FarmWords& w) {
  // Neither farm command has an option for a priority fee, so it is left unset.
  return SendFlags{.keypair_path = w.keypair, .priority_fee = std::nullopt, .dry_run = w.dry_run};
}

// "Invalid slot index: <text>\n" and InvalidArgument.
Result<uint32_t> parse_farm_slot(std::string_view text) {
  // Judges the text alone; both farm commands call this before they open a session.
  auto slot = parse_decimal<uint32_t>(text);
  if (!slot) {
    eprint("Invalid slot index: {}\n", shown_word(text));
    return fail(Error::InvalidArgument);
  }
  return *slot;
}

// "Invalid farm-state address: <text>\n" and InvalidArgument.
Result<Pubkey> parse_farm_state_key(std::string_view text) {
  auto key = pubkey_from_base58(text);
  if (!key) {
    eprint("Invalid farm-state address: {}\n", shown_address_word(text));
    return fail(Error::InvalidArgument);
  }
  return *key;
}

// The data of the program's account at `address`: `fetch_failed` ("{error}" filled) and
// InvalidArgument when the read fails, `missing` and AccountNotFound when there is none.
Result<std::vector<uint8_t>> read_record(const SendSession& s, const Pubkey& address,
                                         std::string_view fetch_failed, std::string_view missing) {
  const AccountReadWording wording{.fetch_failed = fetch_failed,
                                   .fetch_failed_result = Error::InvalidArgument,
                                   .not_found = missing,
                                   .not_found_result = Error::AccountNotFound,
                                   .invalid = {}};
  // The answer has two layers: the outer result tells whether the read worked, the optional inside
  // it whether the account exists. Both have to be checked before the data is touched.
  auto account = read_program_account(s.client, s.program_id(), address, wording);
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    stderr_write(missing);
    return fail(Error::AccountNotFound);
  }
  // The account is local, so its bytes are moved out rather than copied.
  return std::move((*account)->data);
}

// "Error deriving vpmint PDA\n" and InvalidArgument when it cannot be derived.
Result<Pubkey> derive_vpmint(const VpoolSlotSession& s) {
  // The seed is the slot's pool_id, not the slot index the user typed.
  auto vpmint = derive_vpool_mint_pda(s.session.program_id(), s.slot.pool_id);
  if (!vpmint) {
    stderr_write("Error deriving vpmint PDA\n");
    return fail(Error::InvalidArgument);
  }
  return vpmint->address;
}

// The associated token accounts of a list, all under SPL Token; InvalidArgument when one cannot
// be derived.
template <size_t N>
Result<std::array<Pubkey, N>> derive_atas(const std::array<std::pair<Pubkey, Pubkey>, N>& pairs) {
  // Each pair is {owner, mint}. A swapped pair would derive a different address without an error
  // here. Results keep the order of the pairs, and the callers that unpack them by position rely
  // on that.
  std::array<Pubkey, N> out;
  for (size_t i = 0; i < N; ++i) {
    auto ata = derive_ata(pairs[i].first, pairs[i].second, kTokenProgramId);
    if (!ata) {
      stderr_write("Error: Failed to derive token account\n");
      return fail(Error::InvalidArgument);
    }
    out[i] = *ata;
  }
  return out;
}

// The LP mint of the AMM pool at `pool` once the pool exists, decodes and has one; nothing after
// kPoolWaitAttempts reads. A read that fails counts as one more attempt.
std::optional<Pubkey> wait_for_lp_mint(const SendSession& s, const Pubkey& pool) {
  for (int attempt = 0; attempt < kPoolWaitAttempts; ++attempt) {
    // There is no pause before the first read, so 40 attempts hold 39 pauses: 39 x 500 ms = 19.5
    // seconds, plus the time of the reads.
    if (attempt > 0) s.client.seams.sleep_ms(kPoolWaitIntervalMs);
    // At the confirmed level a pool made moments ago is visible sooner than it would be at
    // finalized.
    auto account = rpc_get_program_account(s.client, pool, s.program_id(), "confirmed");
    // A failed read and a missing account are treated alike, so a brief RPC error does not end the
    // wait.
    if (!account || !account->has_value()) continue;
    auto parsed = parse_pool_account((*account)->data);
    // An account that does not decode, or whose LP mint is still zero, also leads to another
    // attempt. A wrong pool address therefore costs the whole wait before the function gives up.
    if (parsed && !is_zero_pubkey(parsed->lp_mint)) return parsed->lp_mint;
  }
  return std::nullopt;
}

// What the words of finit ask for.
struct FinitWords {
  uint32_t slot = 0;
  std::optional<Pubkey> pool;  // --pool: the AMM pool, else the one of the slot's real mint
  SendFlags flags;
};

Result<FinitWords> finit_words(Args words) {
  if (words.empty()) {
    stderr_write(
        "Error: Slot index required\n"
        "Usage: vmr vpool finit <slot> [--pool <amm-pool>] [--keypair k] [--dry-run]\n");
    return fail(Error::MissingArgument);
  }
  // The slot has to be the first word here, unlike in farm-commit and farm-reveal, where it may
  // stand among the options.
  auto slot = parse_decimal<uint32_t>(words[0]);
  if (!slot) {
    eprint("Error: Invalid slot index '{}'\n", shown_word(words[0]));
    return fail(Error::InvalidArgument);
  }
  static constexpr OptionSpec kOptions[] = {
      kKeypairOption, {"--pool", OptionKind::Value}, kDryRunOption};
  // Scanning starts at index 1 because words[0] was taken as the slot above.
  auto scanned = scan_send_options(words, 1, kOptions, {"vmr vpool finit"});
  if (!scanned) return fail(scanned.error());
  FinitWords w{.slot = *slot, .pool = std::nullopt, .flags = send_flags(*scanned)};
  // Without --pool the field stays empty, which tells preview_finit to derive the address itself.
  if (auto text = scanned->value("--pool")) {
    auto key = pubkey_from_base58(*text);
    if (!key) {
      eprint("Error: Invalid pool address '{}'\n", shown_address_word(*text));
      return fail(Error::InvalidArgument);
    }
    w.pool = *key;
  }
  return w;
}

// The accounts finit creates or names before any instruction is built.
struct FinitPlan {
  Pubkey amm_pool;
  // Holds the secret key as well, which vpool_finit needs again as an extra signer when it sends.
  Signer farm_state;  // a fresh key pair: the new account signs its own creation
};

// The preview: the slot must have graduated and not be linked yet (finit is one-shot), then the
// block that names what will be created.
Result<FinitPlan> preview_finit(const VpoolSlotSession& s, const FinitWords& w) {
  const VpoolSlot& vp = s.slot;
  // Both slot checks come before a key is generated or a transaction built, so a slot that cannot
  // be set up costs no wait for the AMM pool.
  if (vp.status != static_cast<uint8_t>(VpoolStatus::Graduated)) {
    eprint("Error: slot {} is not GRADUATED (status={}) — vpfinit requires graduation\n", w.slot,
           vp.status);
    return fail(Error::InvalidArgument);
  }
  // An all-zero real_pool means that the slot has not been linked.
  if (!is_zero_pubkey(vp.real_pool)) {
    eprint("Error: slot {} already linked to AMM pool {} (vpfinit is one-shot)\n", w.slot,
           to_base58(vp.real_pool));
    return fail(Error::InvalidArgument);
  }
  Pubkey amm_pool;
  if (w.pool) {
    amm_pool = *w.pool;
  } else {
    // The address follows from the program id and the real mint, so it can be named before the
    // pool account exists; build_finit does the waiting.
    auto derived = derive_pool_pda(s.session.program_id(), vp.real_mint);
    if (!derived) {
      stderr_write("Error: Failed to derive AMM pool PDA\n");
      return fail(Error::InvalidArgument);
    }
    amm_pool = derived->address;
  }
  // A new key pair is made on every run, so the FarmState address shown by a dry run is not the
  // one a later real run creates.
  auto farm_state = generate_keypair(s.session.client.seams);
  if (!farm_state) return fail(farm_state.error());

  stderr_write("\n=== INIT COMPETITIVE FARMING (vpfinit) ===\n");
  eprint("Slot:       {}   pool_id: {}\n", w.slot, vp.pool_id);
  eprint("Real mint:  {}\n", to_base58(vp.real_mint));
  eprint("AMM pool:   {}\n", to_base58(amm_pool));
  eprint("FarmState:  {}  (new 768B keypair account)\n", to_base58(farm_state->pubkey));
  print_preview_end(w.flags.dry_run, 12);
  return FinitPlan{amm_pool, *farm_state};
}

// The transaction: the FarmState account, the user's LP token account, the farm's set-up and a
// sync of the pool's wrapped-SOL vault. The pool's LP mint is waited for, since finit often runs
// right after the pool was made; without one the real mint stands in.
Result<std::array<Instruction, 4>> build_finit(const VpoolSlotSession& s, const FinitWords& w,
                                               const FinitPlan& plan) {
  const VpoolSlot& vp = s.slot;
  const Pubkey& program = s.session.program_id();
  const Pubkey& user = s.session.signer.public_key;
  // The four instructions travel in one transaction, which takes effect as a whole or not at all.
  // A failed set-up therefore leaves no empty FarmState account behind. Their order matters: the
  // FarmState and the LP token account are created by the first two because the third names both.
  std::array<Instruction, 4> ixs;
  // The program is made the owner of the new account, since only an account's owner may change its
  // data. The user pays the lamports.
  build_system_create_account_ix(ixs[0], user, plan.farm_state.pubkey, kFarmStateLamports,
                                 kFarmStateAccountSize, program);
  auto treasury = derive_vpool_treasury_pda(program, vp.pool_id);
  auto farm_vault = derive_vpool_farm_vault_pda(program, vp.pool_id);
  auto ve_vault = derive_vpool_vestake_vault_pda(program, vp.pool_id);
  // One test covers all three, because the set-up instruction needs every one of them.
  if (!treasury || !farm_vault || !ve_vault) {
    stderr_write("Error: Failed to derive the pool's vault PDAs\n");
    return fail(Error::InvalidArgument);
  }

  // This can block for many seconds, so it comes after the derivations that may fail at once. A
  // dry run goes through the same wait.
  const std::optional<Pubkey> pool_lp_mint = wait_for_lp_mint(s.session, plan.amm_pool);
  if (!pool_lp_mint) {
    stderr_write("Note: AMM pool not found; the real mint stands in for its LP mint\n");
  }
  // The same mint has to serve the token account's address, the instruction that creates it and
  // the set-up's account list. If one of them used another mint, user_lp would not be the account
  // created in ixs[1].
  const Pubkey lp_mint = pool_lp_mint.value_or(vp.real_mint);
  // The first two accounts belong to the pool and hold its real tokens and its wrapped SOL; the
  // third belongs to the user.
  auto atas = derive_atas<3>(
      {{{plan.amm_pool, vp.real_mint}, {plan.amm_pool, kWrappedSolMint}, {user, lp_mint}}});
  if (!atas) return fail(atas.error());
  // The names are bound by position and must follow the order of the pairs above.
  const auto [pool_token_vault, pool_wsol_vault, user_lp] = *atas;
  // The user is both payer and owner. The idempotent form succeeds when the account already
  // exists, so a user who already has an LP token account does not make the transaction fail.
  build_ata_create_idempotent_ix(ixs[1], user, user, lp_mint, kTokenProgramId);
  eprint("pool_token_vault: {}\n", to_base58(pool_token_vault));
  eprint("pool_wsol_vault: {}\n", to_base58(pool_wsol_vault));

  build_vpool_farm_init_ix(ixs[2], program,
                           {.global = s.global,
                            .farm_state = plan.farm_state.pubkey,
                            .user = user,
                            .amm_pool = plan.amm_pool,
                            .treasury = treasury->address,
                            .farm_vault = farm_vault->address,
                            .real_mint = vp.real_mint,
                            .vestake_vault = ve_vault->address,
                            .pool_token_vault = pool_token_vault,
                            .pool_wsol_vault = pool_wsol_vault,
                            .lp_mint = lp_mint,
                            .user_lp = user_lp},
                           w.slot);
  // A sync sets a wrapped-SOL account's token amount from its lamports. Placed last, it also
  // counts lamports that an earlier instruction may have moved into the vault.
  build_token_sync_native_ix(ixs[3], pool_wsol_vault);
  return ixs;
}

}  // namespace

// Words, then the slot session and the preview, then the transaction, then the send.
CommandResult vpool_finit(const Context& ctx, Args words) {
  auto w = finit_words(words);
  if (!w) return fail(w.error());
  auto s = open_vpool_slot_session(ctx, w->flags, {}, w->slot);
  if (!s) return fail(s.error());
  auto plan = preview_finit(*s, *w);
  if (!plan) return fail(plan.error());
  auto ixs = build_finit(*s, *w, *plan);
  if (!ixs) return fail(ixs.error());

  // Creating an account takes the new account's signature besides the payer's, so the fresh key
  // pair signs along with the session's signer.
  const std::array<Signer, 1> fresh = {plan->farm_state};
  const SendResult result = send_in_session(s->session, *ixs, kFinitComputeUnits, fresh);
  if (auto reported = report_send(s->session, result); !reported) return reported;
  // The message says that the account exists, so it waits for a result tagged as sent; a report
  // without an error is not enough.
  if (result.tag == SendResult::Tag::sent) {
    stderr_write(
        "\nFarmState is live. Pass it as the extra account on swaps to fill the top-10 "
        "leaderboard.\n");
  }
  return {};
}

CommandResult vpool_farm_commit(const Context& ctx, Args words) {
  auto scanned = scan_farm_words(words, false);
  if (!scanned) return fail(scanned.error());
  const FarmWords& w = *scanned;
  if (!w.slot || !w.farm_state || !w.secret) {
    stderr_write(
        "Usage: vmr vpool farm-commit <slot> --farm-state <addr> --secret <string>\n"
        "  Commitment = vp_hash32(secret). KEEP THE SECRET — farm-reveal needs it.\n");
    return fail(Error::InvalidArgument);
  }
  auto slot = parse_farm_slot(*w.slot);
  if (!slot) return fail(slot.error());
  auto farm_state = parse_farm_state_key(*w.farm_state);
  if (!farm_state) return fail(farm_state.error());
  // farm-reveal pads with the same function, so the same text gives the same 32 bytes in both
  // commands. Changing the padding between a commit and its reveal would break the match.
  auto secret = pad_secret32(*w.secret);
  if (!secret) return fail(secret.error());
  auto seeds = vp_hash_seeds(ctx.settings());
  if (!seeds) return fail(seeds.error());
  // The hash depends on the seeds from the settings as well as on the secret. It is worked out
  // before the session is opened, so a secret that cannot be padded stops the command early.
  const Bytes32 commitment = vp_hash32(*secret, *seeds);

  auto s = open_vpool_slot_session(ctx, farm_flags(w), {}, *slot);
  if (!s) return fail(s.error());
  auto config_address = derive_protocol_config_pda(s->session.program_id());
  if (!config_address) {
    stderr_write("Error: Failed to derive ProtocolConfig PDA\n");
    return fail(Error::InvalidArgument);
  }
  // The configuration has to be read before the token accounts are derived, because it supplies
  // two of their mints, idl_lp and idl_bags, and later the idl_pool account.
  auto config_data =
      read_record(s->session, config_address->address, "Error fetching ProtocolConfig: {error}\n",
                  "ProtocolConfig not initialized (run: vmr vpool init-pcfg).\n");
  if (!config_data) return fail(config_data.error());
  auto config = parse_protocol_config(*config_data);
  if (!config) {
    eprint("ProtocolConfig account too small ({} bytes)\n", config_data->size());
    return fail(Error::InvalidArgument);
  }
  auto vpmint = derive_vpmint(*s);
  if (!vpmint) return fail(vpmint.error());
  const Pubkey& user = s->session.signer.public_key;
  // The first three accounts belong to the user. The fourth, the deposit vault, belongs to the
  // vpmint address and has the same mint as the third.
  auto atas = derive_atas<4>({{{user, s->slot.real_mint},
                               {user, config->idl_lp},
                               {user, config->idl_bags},
                               {*vpmint, config->idl_bags}}});
  if (!atas) return fail(atas.error());
  const auto [user_real_token, user_idl_lp, user_idl_bags, deposit_vault] = *atas;

  stderr_write("\n=== FARM COMMIT (Commit-Reveal) ===\n");
  eprint("Slot:          {}   pool_id: {}\n", *slot, s->slot.pool_id);
  eprint("FarmState:     {}\n", to_base58(*farm_state));
  eprint("Deposit vault: {}\n", to_base58(deposit_vault));
  // The preview shows the hash and not the secret, so its output can be kept without giving the
  // secret away.
  eprint("Commitment:    {}\n", hex_encode(commitment));
  print_preview_end(w.dry_run, 15);
  if (seeds->placeholder) stderr_write(kVpHashPlaceholderNotice);

  std::array<Instruction, 1> ixs;
  // Only the commitment enters the instruction. The secret itself stays with the user until
  // farm-reveal.
  build_vpool_farm_commit_ix(ixs[0], s->session.program_id(),
                             {.farm_state = *farm_state,
                              .user = user,
                              .user_real_token = user_real_token,
                              .protocol_config = config_address->address,
                              .idl_pool = config->idl_pool,
                              .user_idl_lp = user_idl_lp,
                              .user_idl_bags = user_idl_bags,
                              .deposit_vault = deposit_vault},
                             commitment);
  const SendResult result = send_in_session(s->session, ixs, kCommitComputeUnits);
  if (auto reported = report_send(s->session, result); !reported) return reported;
  if (result.tag == SendResult::Tag::sent) {
    // The slot and the farm-state address are filled in so that the next command can be copied,
    // while the secret is left as a blank to fill.
    eprint(
        "\nCommitted. Reveal in the NEXT window (same secret): vmr vpool farm-reveal {} "
        "--farm-state {} --secret <secret> --winner <wallet>\n",
        *slot, *w.farm_state);
  }
  return {};
}

CommandResult vpool_farm_reveal(const Context& ctx, Args words) {
  auto scanned = scan_farm_words(words, true);
  if (!scanned) return fail(scanned.error());
  const FarmWords& w = *scanned;
  // The secret is not demanded here, because whether it is needed is known only after the
  // FarmState has been read.
  if (!w.slot || !w.farm_state) {
    stderr_write(
        "Usage: vmr vpool farm-reveal <slot> --farm-state <addr> [--secret <s>] --winner <wallet> "
        "[--winner <wallet>]\n");
    return fail(Error::InvalidArgument);
  }
  std::vector<Pubkey> winners;
  for (std::string_view text : w.winners) {
    // The limit is tested before the word is parsed, so a fourth --winner is skipped even when it
    // is not a valid address.
    if (winners.size() == kMaxWinners) break;
    auto key = pubkey_from_base58(text);
    if (!key) {
      eprint("Invalid winner address: {}\n", shown_address_word(text));
      return fail(Error::InvalidArgument);
    }
    winners.push_back(*key);
  }
  auto slot = parse_farm_slot(*w.slot);
  if (!slot) return fail(slot.error());
  auto farm_state_key = parse_farm_state_key(*w.farm_state);
  if (!farm_state_key) return fail(farm_state_key.error());
  // Stays all zero when no --secret is given.
  Bytes32 secret{};
  if (w.secret) {
    auto padded = pad_secret32(*w.secret);
    if (!padded) return fail(padded.error());
    secret = *padded;
  }

  auto s = open_vpool_slot_session(ctx, farm_flags(w), {}, *slot);
  if (!s) return fail(s.error());
  auto state_data = read_record(s->session, *farm_state_key, "Error fetching FarmState: {error}\n",
                                "FarmState account not found.\n");
  if (!state_data) return fail(state_data.error());
  auto state = parse_farm_state(*state_data);
  if (!state) {
    eprint("FarmState too small ({} bytes)\n", state_data->size());
    return fail(Error::InvalidArgument);
  }
  // This one answer decides two things: whether the three commit-reveal accounts are passed and
  // whether the secret is sent.
  const bool committed = farm_state_has_commitment(*state);
  auto vpmint = derive_vpmint(*s);
  if (!vpmint) return fail(vpmint.error());
  auto farm_vault = derive_vpool_farm_vault_pda(s->session.program_id(), s->slot.pool_id);
  if (!farm_vault) {
    stderr_write("Error: Failed to derive farm vault PDA\n");
    return fail(Error::InvalidArgument);
  }
  const Pubkey& user = s->session.signer.public_key;
  // The order is the farm vault, then the three commit-reveal accounts if there is a commitment,
  // then one account per winner. Two winners give 1 + 3 + 2 = 6 extras with a commitment and 1 + 2
  // = 3 without.
  std::vector<Pubkey> extras = {farm_vault->address};
  if (committed) {
    // The mint comes from the FarmState and not from the current ProtocolConfig, so running
    // upd-pcfg between commit and reveal does not change which accounts are named here.
    auto atas =
        derive_atas<3>({{{*vpmint, state->mint}, {user, state->mint}, {user, s->slot.real_mint}}});
    if (!atas) return fail(atas.error());
    extras.insert(extras.end(), atas->begin(), atas->end());
  }
  for (const Pubkey& winner : winners) {
    // Winners are typed as wallets, but what is passed on is each wallet's token account for the
    // slot's real mint, in the order given.
    auto ata = derive_ata(winner, s->slot.real_mint, kTokenProgramId);
    if (!ata) {
      stderr_write("Error: Failed to derive token account\n");
      return fail(Error::InvalidArgument);
    }
    extras.push_back(*ata);
  }
  // With no commitment on record the program draws from SlotHashes alone: the secret is not
  // needed, so it is not disclosed.
  if (!committed) secret = Bytes32{};

  stderr_write("\n=== FARM REVEAL ===\n");
  eprint("Slot:       {}   pool_id: {}\n", *slot, s->slot.pool_id);
  eprint("FarmState:  {}\n", to_base58(*farm_state_key));
  eprint("Path:       {}\n",
         committed ? "commit-reveal (committer)" : "slothash-only (no commitment)");
  eprint("Winners:    {} ATA(s) passed\n", winners.size());
  print_preview_end(w.dry_run, 12);

  std::array<Instruction, 1> ixs;
  // The number of extras varies and this builder returns a result, so its error is passed on
  // before anything is sent.
  if (auto built = build_vpool_farm_reveal_ix(ixs[0], s->session.program_id(),
                                              {.farm_state = *farm_state_key,
                                               .user = user,
                                               .real_mint = s->slot.real_mint,
                                               .vpmint = *vpmint},
                                              extras, secret);
      !built) {
    return fail(built.error());
  }
  // No follow-up message depends on the outcome, so sending and reporting are one call here,
  // whereas finit and farm-commit keep the result to look at its tag.
  return send_and_report(s->session, ixs, kRevealComputeUnits);
}

}  // namespace vmr

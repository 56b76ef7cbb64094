/*
 * Creates, seeds and displays the MigConfig account that belongs to a new mint. The subcommands
 * find that account by deriving its address from the program id and the mint, so users type the
 * mint and not the config address. Creation checks the options, then sends one instruction and
 * writes nothing locally. Seeding first reads the config, which must be completed, then the AMM
 * pool, whose mint order decides which vault plays which role. The status report needs no key
 * pair: it reads the same account through the same helper and prints its fields in sections.
 */
#include "protocol/migrate/external.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/account_read.hpp"
#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/std_instructions.hpp"
#include "pool/printers.hpp"
#include "protocol/migrate/accounts.hpp"
#include "protocol/migrate/addresses.hpp"
#include "protocol/migrate/conventions.hpp"
#include "protocol/migrate/instructions.hpp"
#include "protocol/migrate/printers.hpp"

namespace vmr {
namespace {

constexpr std::string_view kExtCreateUsage = R"(Usage: vmr migrate ext-create <new_mint> [options]

Creates a MigConfig companion PDA for composable presale extensions.
Multiple migration pools can share one config via MIG_FLAG_EXT (0x80).

OPTIONS:
    --daily-mig <n>     Daily migration token cap (0=unlimited)
    --daily-sol <n>     Daily SOL sale token cap (0=unlimited)
    --supply <n>        Total token supply cap (0=unlimited)
    --split <c,d,l>     SOL split: creator%,dao%,lp% (must sum to 100)
    --dao <addr>        DAO treasury address (receives dao% of SOL)
    --lp <addr>         LP accumulator address (receives lp% of SOL)
    --tps <n>           Tokens per SOL (default price for SOL pools)
    --decay <bps>       Exponential vesting rate in bps (500=5%, 0=linear)
    --cooldown <hrs>    Hours between claims (default: 1)
    --dust <n>          Vesting dust threshold for full drain
    --end <ts>          Hard end time unix timestamp (0=until supply)
    --mint-auth         Config PDA becomes mint authority (mints on demand)
    --keypair <path>    Keypair file

EXAMPLE:
    vmr migrate ext-create <new_mint> --split 30,20,50 \
        --dao <dao_addr> --lp <lp_addr> --supply 1000000000000 \
        --daily-mig 10000000000 --tps 100000000000 --decay 500
)";

constexpr std::string_view kSeedLpUsage =
    R"(Usage: vmr migrate seed-lp <new_mint> --amm-pool <addr> [--keypair <path>]

Seeds liquidity into an AMM pool after presale completes.
The MigConfig must be in COMPLETED status (total_supply exhausted).
Anyone can call (cranker gets 0.1% LP reward).

The AMM pool must be created first via:
    vmr pool create <sol_mint> <new_mint>
)";

// Every number is one of its field's width, as typed: a value that does not read is refused by the
// scan, never written as the field's default.
constexpr OptionSpec kMintAuthOption{"--mint-auth", OptionKind::Flag};
// The entries without a checker function are the ones later read as 64-bit numbers; narrower or
// signed fields name the checker for their type.
constexpr std::array<OptionSpec, 13> kExtCreateOptions = {{
    kKeypairOption,
    kMintAuthOption,
    {"--daily-mig", OptionKind::StrictNumber},
    {"--daily-sol", OptionKind::StrictNumber},
    {"--supply", OptionKind::StrictNumber},
    {"--tps", OptionKind::StrictNumber},
    {"--dust", OptionKind::StrictNumber},
    {"--split", OptionKind::StrictNumber, {}, reads_as_byte_triple},
    {"--dao", OptionKind::Value},
    {"--lp", OptionKind::Value},
    {"--decay", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
    {"--cooldown", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
    {"--end", OptionKind::StrictNumber, {}, reads_as_number<int64_t>},
}};
constexpr std::array<OptionSpec, 2> kSeedLpOptions = {
    {kKeypairOption, {"--amm-pool", OptionKind::Value}}};

// A floor for the fixed offsets migrate_seed_lp reads: the furthest one, a 32-byte key at 168,
// ends at byte 200, well within 256.
constexpr size_t kAmmPoolMinSize = 256;
// One width for every row of the status report, so that the values line up across its sections.
constexpr size_t kStatusWidth = 18;

// Zero stands for "no limit" in the supply and daily cap fields, so it must not be shown as a cap
// of nothing.
std::string_view capped_word(uint64_t cap) { return cap == 0 ? "unlimited" : "capped"; }

// The optional address option `name`, else `fallback`.
Result<Pubkey> address_option(const ScannedOptions& scanned, std::string_view name,
                              const Pubkey& fallback, const WordRefusal& invalid) {
  // The fallback applies only when the option is absent; an address that was typed but does not
  // decode is an error and is never replaced by the fallback.
  auto text = scanned.value(name);
  if (!text) return fallback;
  return parse_address_word(*text, invalid);
}

// The address depends on the program id and the mint alone, so all three subcommands reach the
// same account without storing or asking for its address.
Result<Pubkey> migconfig_address(const Pubkey& program_id, const Pubkey& new_mint) {
  auto config = derive_migconfig_pda(program_id, new_mint);
  if (!config) {
    stderr_write("Error deriving MigConfig PDA\n");
    return fail(Error::InvalidArgument);
  }
  return config->address;
}

// Reads and decodes the MigConfig at `address`; `not_found` is the subcommand's line for a
// missing account.
Result<MigConfig> read_mig_config(const RpcClient& client, const Pubkey& program_id,
                                  const Pubkey& address, std::string_view not_found) {
  // No line for undecodable data is set here, because the size check below prints its own message.
  const AccountReadWording wording{
      .fetch_failed = "Error fetching MigConfig: {error}\n",
      .fetch_failed_result = Error::RpcError,
      .not_found = not_found,
      .not_found_result = Error::AccountNotFound,
  };
  auto data = read_program_account_data(client, program_id, address, {}, wording);
  if (!data) return fail(data.error());
  // Must come before parse_mig_config, whose result is returned with no further check; shorter
  // data is refused here with its size.
  if (data->size() < kMigConfigMinSize) {
    eprint("Invalid MigConfig data (size {})\n", data->size());
    return fail(Error::InvalidArgument);
  }
  return parse_mig_config(*data);
}

// Takes the raw byte rather than the enum because it comes from account data and may hold a value
// the enum does not name; such a value is shown as UNKNOWN.
std::string_view status_name(uint8_t status) {
  switch (status) {
    case static_cast<uint8_t>(MigConfigStatus::Active):
      return "ACTIVE";
    case static_cast<uint8_t>(MigConfigStatus::Completed):
      return "COMPLETED";
    case static_cast<uint8_t>(MigConfigStatus::LpSeeded):
      return "LP_SEEDED";
    default:
      return "UNKNOWN";
  }
}

constexpr WordRefusal kInvalidDaoRefusal{"Invalid DAO address: {word}\n", Error::InvalidArgument};
constexpr WordRefusal kInvalidLpRefusal{"Invalid LP accumulator address: {word}\n",
                                        Error::InvalidArgument};
constexpr WordRefusal kInvalidAmmPoolRefusal{"Invalid AMM pool address: {word}\n",
                                             Error::InvalidArgument};

}  // namespace

// The options and the split are judged before the session opens, so a bad number or a wrong sum is
// reported without loading a key. The two optional addresses come after it because their fallback
// is the signer's own key.
CommandResult migrate_ext_create(const Context& ctx, Args words) {
  auto new_mint = required_address_word(words, {.usage = kExtCreateUsage,
                                                .missing_error = Error::InvalidArgument,
                                                .invalid = kInvalidNewMintRefusal});
  if (!new_mint) return new_mint.error();
  const std::string_view mint_text = words[0];
  auto scanned = scan_send_options(words, 1, kExtCreateOptions, {"vmr migrate ext-create"});
  if (!scanned) return fail(scanned.error());

  MigConfigCreateData d;
  // An absent cap or supply becomes 0, which capped_word shows as unlimited.
  d.daily_migration_cap = scanned->number_as<uint64_t>("--daily-mig").value_or(0);
  d.daily_sol_cap = scanned->number_as<uint64_t>("--daily-sol").value_or(0);
  d.total_supply = scanned->number_as<uint64_t>("--supply").value_or(0);
  d.tokens_per_sol = scanned->number_as<uint64_t>("--tps").value_or(0);
  d.dust_threshold = scanned->number_as<uint64_t>("--dust").value_or(0);
  d.vesting_rate_bps = scanned->number_as<uint16_t>("--decay").value_or(0);
  // The one numeric option here whose default is not zero: leaving it out means one hour, while an
  // explicit 0 is kept as typed.
  d.cooldown_hours = scanned->number_as<uint16_t>("--cooldown").value_or(1);
  d.end_time = scanned->number_as<int64_t>("--end").value_or(0);
  // Parts that are not given keep the values MigConfigCreateData starts with. "--split 40,60"
  // replaces the first two only, and the third still counts in the sum below.
  if (auto split = scanned->value("--split")) read_byte_triple(*split, d.split);
  // A flag without a value: it counts wherever it stands, the last word included.
  d.mint_authority = scanned->has(kMintAuthOption.name);

  // The 8-bit parts are widened before they are added, so the sum cannot wrap: 200, 100 and 56
  // give 356 and are refused, where an 8-bit sum would come to 100 and pass.
  const unsigned sum = d.split[0] + d.split[1] + d.split[2];
  if (sum != 100) {
    eprint("Error: --split percentages must sum to 100 (got {}+{}+{}={})\n", d.split[0], d.split[1],
           d.split[2], sum);
    return fail(Error::InvalidArgument);
  }

  auto session = open_send_session(ctx, send_flags(*scanned), kMigrateSignerWording);
  if (!session) return fail(session.error());
  // A reference into the session, used until the instruction is built, so the session must stay in
  // place and not be moved from while `me` is in use.
  const Pubkey& me = session->signer.public_key;
  // Without --dao the signer's own key becomes the treasury, and likewise the LP accumulator
  // without --lp, so the instruction has an address for every share of the split.
  auto dao = address_option(*scanned, "--dao", me, kInvalidDaoRefusal);
  if (!dao) return fail(dao.error());
  auto lp = address_option(*scanned, "--lp", me, kInvalidLpRefusal);
  if (!lp) return fail(lp.error());
  auto config = migconfig_address(session->program_id(), *new_mint);
  if (!config) return fail(config.error());

  std::string preview = fmt::format(
      "Creating MigConfig PDA...\n  Config PDA:  {}\n  New Mint:    {}\n"
      "  Split:       {}/{}/{} (creator/dao/lp)\n  Daily Mig:   {} ({})\n  Supply:      {} ({})\n",
      to_base58(*config), mint_text, d.split[0], d.split[1], d.split[2], d.daily_migration_cap,
      capped_word(d.daily_migration_cap), d.total_supply, capped_word(d.total_supply));
  // A rate of 0 leaves out the whole line, the cooldown included, although the cooldown still goes
  // into the instruction with the rest of `d`.
  if (d.vesting_rate_bps != 0) {
    preview += fmt::format("  Vesting:     {} bps exponential ({}h cooldown)\n", d.vesting_rate_bps,
                           d.cooldown_hours);
  }
  // The preview is written before the send, so the config address is on screen even when the
  // transaction fails.
  stderr_write(preview);

  Instruction ix;
  build_migconfig_create_ix(ix, session->program_id(), *config, *new_mint, me, *dao, *lp, d);
  auto sent = send_migrate_transaction(
      *session, std::span(&ix, 1),
      "MigConfig created! Signature: ", SendFailureWords::TransactionFailed);
  // A failed or unconfirmed send ends here with its message already printed, so the next steps are
  // not offered for it.
  if (!sent) return sent;
  eprint(
      "\nNext steps:\n  1. Create migration pools with --flags 128 (MIG_FLAG_EXT=0x80)\n"
      "  2. Deposit tokens: vmr migrate deposit <pool> <amount>\n"
      "  3. Check status:   vmr migrate ext-status {}\n",
      mint_text);
  return {};
}

// Checks run from cheapest to dearest: the words, the key pair, the config account, then the AMM
// pool. Nothing is sent unless the config is completed and the pool data is long enough to read.
// The accounts of the seed instruction are then put together from the derived addresses, the
// config's fields and the pool's fields.
CommandResult migrate_seed_lp(const Context& ctx, Args words) {
  auto new_mint = required_address_word(words, {.usage = kSeedLpUsage,
                                                .missing_error = Error::InvalidArgument,
                                                .invalid = kInvalidNewMintRefusal});
  if (!new_mint) return new_mint.error();
  auto scanned = scan_send_options(words, 1, kSeedLpOptions, {"vmr migrate seed-lp"});
  if (!scanned) return fail(scanned.error());
  // The scan accepts a command line without this option, so its presence is checked by hand.
  auto amm_text = scanned->value("--amm-pool");
  if (!amm_text) {
    stderr_write("Error: --amm-pool <addr> is required\n");
    return fail(Error::InvalidArgument);
  }
  auto amm_pool = parse_address_word(*amm_text, kInvalidAmmPoolRefusal);
  if (!amm_pool) return fail(amm_pool.error());

  auto session = open_send_session(ctx, send_flags(*scanned), kMigrateSignerWording);
  if (!session) return fail(session.error());
  const Pubkey& me = session->signer.public_key;
  auto config_address = migconfig_address(session->program_id(), *new_mint);
  if (!config_address) return fail(config_address.error());
  // The config supplies both the status tested next and the LP accumulator address passed to the
  // seed instruction, so the user types neither.
  auto config =
      read_mig_config(session->client, session->program_id(), *config_address,
                      "MigConfig not found. Create it first with: vmr migrate ext-create\n");
  if (!config) return fail(config.error());
  // Only a sold-out presale is seeded: an active or already seeded one sends nothing.
  if (config->status != static_cast<uint8_t>(MigConfigStatus::Completed)) {
    // Worded here rather than through status_name because the refusal also explains why the state
    // is unsuitable. A byte that matches neither case keeps UNKNOWN and is refused as well.
    std::string_view state = "UNKNOWN";
    if (config->status == static_cast<uint8_t>(MigConfigStatus::Active)) {
      state = "ACTIVE (presale still running)";
    } else if (config->status == static_cast<uint8_t>(MigConfigStatus::LpSeeded)) {
      state = "LP_SEEDED (already seeded)";
    }
    eprint("Error: Config status is {}. Must be COMPLETED (1).\n", state);
    return fail(Error::InvalidArgument);
  }

  constexpr AccountReadWording kAmmRead{
      .fetch_failed = "Error fetching AMM pool: {error}\n",
      .fetch_failed_result = Error::RpcError,
      .not_found = "AMM pool not found: {account}\n",
      .not_found_result = Error::AccountNotFound,
  };
  // The typed text goes along with the decoded key so that the not-found line can name the account
  // in the user's own words.
  auto amm = read_program_account_data(session->client, session->program_id(), *amm_pool, *amm_text,
                                       kAmmRead);
  if (!amm) return fail(amm.error());
  // The fields below are taken at fixed offsets, so short data has to be refused before the reader
  // touches it.
  if (amm->size() < kAmmPoolMinSize) {
    eprint("Invalid AMM pool data (size {})\n", amm->size());
    return fail(Error::InvalidArgument);
  }
  const ByteReader pool_bytes(*amm);
  // The pool keeps its two vaults in the order of its mints. This comparison tells whether the new
  // token is on the first side, and so which vault goes into `new_vault` and which into
  // `other_vault`.
  const bool new_is_mint0 = pool_bytes.pubkey(40) == *new_mint;
  const Pubkey vault0 = pool_bytes.pubkey(104), vault1 = pool_bytes.pubkey(136);
  const Pubkey lp_mint = pool_bytes.pubkey(168);

  // Both LP token accounts are for the same LP mint and differ in owner: this one belongs to the
  // config address, the next to the signer who runs the command.
  auto locked_lp = derive_migration_token_account(*config_address, lp_mint);
  if (!locked_lp) {
    stderr_write("Error deriving locked LP ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto cranker_lp = derive_migration_token_account(me, lp_mint);
  if (!cranker_lp) {
    stderr_write("Error deriving cranker LP ATA\n");
    return fail(Error::InvalidArgument);
  }
  // The designated initialisers must follow the order in which the struct declares its fields, so
  // a field added to the struct has to be inserted here at the matching place.
  const MigConfigSeedLpAccounts accounts{
      .config = *config_address,
      .amm_pool = *amm_pool,
      .lp_accumulator = config->lp_accumulator,
      .other_vault = new_is_mint0 ? vault1 : vault0,
      .new_vault = new_is_mint0 ? vault0 : vault1,
      .lp_mint = lp_mint,
      .locked_lp = *locked_lp,
      .cranker = me,
      .cranker_lp = *cranker_lp,
      .new_mint = *new_mint,
  };
  // Both instructions travel in one transaction, so they take effect together or not at all.
  // Sync-native sets a wrapped SOL account's token amount from its lamports, so it comes second,
  // to count what the vault holds once the seed instruction has run.
  std::array<Instruction, 2> ixs;
  build_migconfig_seed_lp_ix(ixs[0], session->program_id(), accounts);
  build_token_sync_native_ix(ixs[1], accounts.other_vault);

  eprint("Seeding LP for presale...\n  Config PDA:   {}\n  AMM Pool:     {}\n",
         to_base58(*config_address), to_base58(*amm_pool));
  // The array converts to a span of both instructions, in the order they were built.
  auto sent = send_migrate_transaction(
      *session, ixs, "LP seeded! Signature: ", SendFailureWords::TransactionFailed);
  if (!sent) return sent;
  stderr_write("  99.9% LP locked permanently, 0.1% cranker reward\n");
  return {};
}

// Only reads, so it takes the settings straight from the context and opens no send session; it
// works without a key pair.
CommandResult migrate_ext_status(const Context& ctx, Args words) {
  auto new_mint =
      required_address_word(words, {.usage = "Usage: vmr migrate ext-status <new_mint>\n",
                                    .missing_error = Error::InvalidArgument,
                                    .invalid = kInvalidNewMintRefusal});
  if (!new_mint) return new_mint.error();
  const std::string_view mint_text = words[0];
  const auto& settings = ctx.config();
  if (!settings) return fail(settings.error());
  auto address = migconfig_address(settings->program_id, *new_mint);
  if (!address) return fail(address.error());
  // The size and owner checks are the same as for seeding; only the not-found line differs, since
  // this subcommand does not tell the user to create anything.
  auto c = read_mig_config(ctx.rpc_client(*settings), settings->program_id, *address,
                           "MigConfig not found for this mint.\n");
  if (!c) return fail(c.error());

  // The value parameter is generic so that text and numbers share one helper and the same label
  // width.
  const auto field = [](std::string_view label, auto value) {
    print_field(label, kStatusWidth, value);
  };
  stderr_write("\n=== MigConfig Status ===\n\n");
  field("Config PDA:", to_base58(*address));
  field("New Mint:", mint_text);
  field("Authority:", to_base58(c->authority));
  field("Status:", status_name(c->status));
  // The braces allow only a widening conversion, so this would stop compiling if the field became
  // a type that does not fit 64 unsigned bits.
  field("Day:", uint64_t{c->day});
  field("Mint Authority:", c->mint_authority ? "config PDA (mints on demand)" : "external");
  print_newline();

  stderr_write("--- Supply ---\n");
  field("Total Supply:", fmt::format("{} ({})", c->total_supply, capped_word(c->total_supply)));
  field("Distributed:", c->distributed);
  // The check keeps the division away from zero; an unlimited supply has no progress to show. The
  // percentage is cut, not rounded: 999 of 1000 prints 99%, and 100% appears only once the whole
  // supply is distributed.
  if (c->total_supply != 0) {
    // Wide enough that a large distributed amount cannot overflow the percentage.
    const auto percent =
        static_cast<uint64_t>(static_cast<u128>(c->distributed) * 100 / c->total_supply);
    field("Progress:", fmt::format("{}%", percent));
  }

  stderr_write("\n--- Daily Caps ---\n");
  field("Mig Cap:",
        fmt::format("{} ({})", c->daily_migration_cap, capped_word(c->daily_migration_cap)));
  field("Mig Today:", c->migrated_today);
  field("SOL Cap:", fmt::format("{} ({})", c->daily_sol_cap, capped_word(c->daily_sol_cap)));
  field("SOL Today:", c->sol_sold_today);

  // The heading carries the percentages in the order creator, DAO, LP, the same order as the three
  // amounts listed under it.
  eprint("\n--- SOL Split ({}/{}/{}) ---\n", c->split[0], c->split[1], c->split[2]);
  field("Total SOL:", fmt::format("{} lamports", c->total_sol));
  field("To Creator:", c->sol_to_creator);
  field("To DAO:", c->sol_to_dao);
  field("To LP:", c->sol_to_lp);
  field("DAO Treasury:", to_base58(c->dao_treasury));
  field("LP Accumulator:", to_base58(c->lp_accumulator));

  stderr_write("\n--- Stats ---\n");
  field("Mig Tokens:", c->migrated_tokens);
  field("Users:", c->users);
  field("Tokens/SOL:", c->tokens_per_sol);

  // A rate of 0 hides the whole section, so the cooldown is not shown for such a config.
  if (c->vesting_rate_bps != 0) {
    stderr_write("\n--- Vesting ---\n");
    // 100 bps are one percent, so the quotient gives the whole part and the remainder the two
    // decimals. 525 prints as 5.25%, and 505 as 5.05% because the remainder is padded to two
    // digits.
    field("Type:", fmt::format("Exponential ({} bps = {}.{:02}%)", c->vesting_rate_bps,
                               c->vesting_rate_bps / 100, c->vesting_rate_bps % 100));
    // The account holds seconds while the create option takes hours, so both are shown. The hours
    // are whole ones: 5400 seconds reads as 1h, and the seconds beside it stay exact.
    field("Cooldown:",
          fmt::format("{} seconds ({}h)", c->cooldown_seconds, c->cooldown_seconds / 3600));
  }
  print_newline();
  return {};
}

}  // namespace vmr

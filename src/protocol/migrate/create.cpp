// `vmr migrate create <old_mint> <new_mint> [options]`: a new migration pool for a mint pair, and
// the mint-decimals look-up it needs.
#include "protocol/migrate/create.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/known_tokens.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_session.hpp"
#include "protocol/migrate/addresses.hpp"
#include "protocol/migrate/conventions.hpp"
#include "protocol/migrate/instructions.hpp"
#include "protocol/migrate/printers.hpp"
#include "protocol/migrate/reports.hpp"

namespace vmr {
namespace {

constexpr std::string_view kCreateUsage =
    R"(Usage: vmr migrate create <old_mint> <new_mint> [options]

OPTIONS:
    --type <0-12>          Migration type (default: 0 = 1:1 simple)
    --start <unix_ts>      Start time (default: now)
    --end <unix_ts>        End time (required)
    --param0 <n>           Type-specific param 0
    --param1 <n>           Type-specific param 1
    --param2 <n>           Type-specific param 2
    --param3 <n>           Type-specific param 3
    --param4 <n>           Type-specific param 4
    --flags <n>            Flags byte (decimal, default: 0)
    --name <str>           Pool name (max 32 chars)
    --desc <str>           Description (max 56 chars, 64 without REF)
    --old-decimals <n>     Old token decimals (if not in known tokens)
    --new-decimals <n>     New token decimals (if not in known tokens)
    --ref-fee <bps>        Referral fee (implies REF flag, default: 500)
    --ref-levels <n>       Referral levels 1-3 (default: 1)
    --ref-decay <a,b,c>    Referral decay per level (default: 100,0,0)
    --keypair <path>       Keypair file
)";

constexpr std::array<std::string_view, 5> kParamOptions = {"--param0", "--param1", "--param2",
                                                           "--param3", "--param4"};

// Every number is one of its field's width, as typed: a value that does not read is refused by the
// scan, never written as the field's default.
constexpr std::array<OptionSpec, 17> kCreateOptions = {{
    kKeypairOption,
    {"--type", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>},
    {"--start", OptionKind::StrictNumber, {}, reads_as_number<int64_t>},
    {"--end", OptionKind::StrictNumber, {}, reads_as_number<int64_t>},
    {kParamOptions[0], OptionKind::StrictNumber},
    {kParamOptions[1], OptionKind::StrictNumber},
    {kParamOptions[2], OptionKind::StrictNumber},
    {kParamOptions[3], OptionKind::StrictNumber},
    {kParamOptions[4], OptionKind::StrictNumber},
    {"--flags", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>},
    {"--name", OptionKind::Value},
    {"--desc", OptionKind::Value},
    {"--old-decimals", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>},
    {"--new-decimals", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>},
    {"--ref-fee", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
    {"--ref-levels", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>},
    {"--ref-decay", OptionKind::StrictNumber, {}, reads_as_byte_triple},
}};

template <class T>
std::optional<T> option_override(const ScannedOptions& scanned, std::string_view name) {
  auto text = scanned.value(name);
  if (!text) return std::nullopt;
  auto value = parse_decimal<T>(*text);
  return value ? std::optional<T>(*value) : std::nullopt;
}

constexpr WordRefusal kInvalidOldMintRefusal{"Invalid old_mint address: {word}\n",
                                             Error::InvalidArgument};

}  // namespace

Result<uint8_t> read_mint_decimals(const RpcClient& client, std::string_view mint_text,
                                   const Pubkey& mint, std::optional<uint8_t> override_decimals) {
  if (override_decimals) return *override_decimals;
  if (auto known = find_known_token_by_mint(mint_text)) return known->decimals;
  const auto refuse = [&](Error error) -> Result<uint8_t> {
    eprint("Error: cannot read decimals for mint {} — pass --old-decimals/--new-decimals\n",
           mint_text);
    return fail(error);
  };
  auto account = rpc_get_account_info(client, mint, "confirmed");
  if (!account) return refuse(read_failure_error(account.error(), Error::AccountNotFound));
  if (!account->has_value()) return refuse(Error::AccountNotFound);
  // Decimals are only taken from a real mint: byte 44 of any other account means nothing.
  auto decimals = mint_account_decimals((*account)->owner, (*account)->data);
  if (!decimals) return refuse(decimals.error());
  return decimals;
}

namespace {

// What the words of create ask for: the two mints and the pool's record, every option but the
// decimals, which may need a read.
struct CreateWords {
  std::string_view old_text;
  std::string_view new_text;
  Pubkey old_mint;
  Pubkey new_mint;
  MigrationCreateData data;
  ScannedOptions scanned;
};

// The words, judged before anything is read: the options, the time window, then the mints.
Result<CreateWords> create_words(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(kCreateUsage);
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, 2, kCreateOptions, {"vmr migrate create"});
  if (!scanned) return fail(scanned.error());

  MigrationCreateData data;
  data.migration_type = scanned->number_as<uint8_t>("--type").value_or(0);
  const int64_t now = ctx.now_unix_seconds();
  data.start_time = scanned->number_as<int64_t>("--start").value_or(now);
  data.end_time = scanned->number_as<int64_t>("--end").value_or(0);
  for (size_t i = 0; i < kParamOptions.size(); ++i) {
    data.params[i] = scanned->number_as<uint64_t>(kParamOptions[i]).value_or(0);
  }
  data.flags = scanned->number_as<uint8_t>("--flags").value_or(0);
  data.name = scanned->value("--name").value_or("");
  data.description = scanned->value("--desc").value_or("");
  data.referral_fee_bps = scanned->number_as<uint16_t>("--ref-fee").value_or(500);
  data.referral_levels = scanned->number_as<uint8_t>("--ref-levels").value_or(1);
  data.referral_decay = {100, 0, 0};
  if (auto decay = scanned->value("--ref-decay")) read_byte_triple(*decay, data.referral_decay);
  if (scanned->has("--ref-fee") || scanned->has("--ref-levels") || scanned->has("--ref-decay")) {
    data.flags |= kMigFlagRef;
  }

  if (data.end_time == 0) {
    stderr_write("Error: --end <unix_timestamp> is required\n");
    return fail(Error::InvalidArgument);
  }
  if (data.end_time <= data.start_time) {
    eprint("Error: end_time ({}) must be after start_time ({})\n", data.end_time, data.start_time);
    return fail(Error::InvalidArgument);
  }

  const std::string_view old_text = words[0], new_text = words[1];
  auto old_mint = parse_address_word(old_text, kInvalidOldMintRefusal);
  if (!old_mint) return fail(old_mint.error());
  auto new_mint = parse_address_word(new_text, kInvalidNewMintRefusal);
  if (!new_mint) return fail(new_mint.error());
  return CreateWords{old_text, new_text, *old_mint, *new_mint, data, std::move(*scanned)};
}

// The session's steps one at a time: the decimals are read before the key pair is loaded, so a
// mint that cannot be read is told before any key is asked for.
Result<SendSession> open_create_session(const Context& ctx, CreateWords& w) {
  const SendFlags flags = send_flags(w.scanned);
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  RpcClient client = ctx.rpc_client(*config);
  auto old_decimals = read_mint_decimals(client, w.old_text, w.old_mint,
                                         option_override<uint8_t>(w.scanned, "--old-decimals"));
  if (!old_decimals) return fail(old_decimals.error());
  auto new_decimals = read_mint_decimals(client, w.new_text, w.new_mint,
                                         option_override<uint8_t>(w.scanned, "--new-decimals"));
  if (!new_decimals) return fail(new_decimals.error());
  w.data.old_decimals = *old_decimals;
  w.data.new_decimals = *new_decimals;
  auto signer = load_signer(flags, *config, kMigrateSignerWording);
  if (!signer) return fail(signer.error());
  return SendSession{std::move(*config), *signer, std::move(client), flags};
}

// The build: the pool's address and vaults, then the one instruction. The pool's text comes back
// for the preview and the closing lines.
Result<std::string> build_create(const SendSession& session, CreateWords& w, Instruction& ix) {
  auto pool = derive_migration_pool_pda(session.program_id(), w.old_mint, w.new_mint);
  if (!pool) {
    stderr_write("Error deriving migration pool PDA\n");
    return fail(Error::InvalidArgument);
  }
  auto old_vault = derive_migration_token_account(pool->address, w.old_mint);
  if (!old_vault) {
    stderr_write("Error deriving old vault ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto new_vault = derive_migration_token_account(pool->address, w.new_mint);
  if (!new_vault) {
    stderr_write("Error deriving new vault ATA\n");
    return fail(Error::InvalidArgument);
  }
  w.data.bump = pool->bump;
  build_migration_create_ix(
      ix, session.program_id(),
      {pool->address, w.old_mint, w.new_mint, session.signer.public_key, *old_vault, *new_vault},
      w.data);
  return to_base58(pool->address);
}

// The preview block: the pool, the direction, the window and, when set, the referral terms.
void print_create_preview(const CreateWords& w, std::string_view pool_text) {
  const MigrationCreateData& data = w.data;
  std::string preview = fmt::format(
      "Creating migration pool...\n  Pool PDA:  {}\n  Direction: {} -> {}\n  Type:      {}\n"
      "  Time:      {} to {}\n",
      pool_text, migration_mint_label(w.old_text), migration_mint_label(w.new_text),
      data.migration_type, data.start_time, data.end_time);
  if ((data.flags & kMigFlagRef) != 0) {
    preview += fmt::format("  Referral:  {} bps, {} levels\n", data.referral_fee_bps,
                           data.referral_levels);
  }
  preview += "\n";
  stderr_write(preview);
}

}  // namespace

// Words, then the session (decimals read first), then the build and its preview, then the send.
CommandResult migrate_create(const Context& ctx, Args words) {
  auto w = create_words(ctx, words);
  if (!w) return fail(w.error());
  auto session = open_create_session(ctx, *w);
  if (!session) return fail(session.error());
  Instruction ix;
  auto pool_text = build_create(*session, *w, ix);
  if (!pool_text) return fail(pool_text.error());
  print_create_preview(*w, *pool_text);

  auto sent = send_migrate_transaction(
      *session, std::span(&ix, 1),
      "Migration pool created! Signature: ", SendFailureWords::TransactionFailed);
  if (!sent) return sent;
  eprint("Pool address: {}\n\nNext: deposit new tokens with:\n  vmr migrate deposit {} <amount>\n",
         *pool_text, *pool_text);
  return {};
}

}  // namespace vmr

// `vmr farm create <pool> <reward_mint>`: a farming period for a two-token pool, with its LP and
// reward vaults.
#include "protocol/farm/create.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/addresses.hpp"
#include "protocol/farm/farm_session.hpp"
#include "protocol/farm/instructions.hpp"

namespace vmr {
namespace {

constexpr uint64_t kDefaultRewardRate = 1'000'000;
constexpr int64_t kDefaultFarmSeconds = 2'592'000;  // 30 days
constexpr int64_t kSecondsPerDay = 86'400;

constexpr std::string_view kFarmCreateUsage =
    "Usage: vmr farm create <pool_address> <reward_mint> [options]\n"
    "\nOptions:\n"
    "  --rate <amount>    Reward rate in tokens/sec (default: 1000000)\n"
    "  --start <epoch>    Start time Unix epoch (default: now)\n"
    "  --end <epoch>      End time Unix epoch (default: now + 30 days)\n"
    "  -k, --keypair      Path to keypair file\n"
    "  --dry-run          Simulate without sending\n";

constexpr OptionSpec kFarmCreateOptions[] = {
    kKeypairOrKOption,
    {"--rate", OptionKind::Value},
    {"--start", OptionKind::Value},
    {"--end", OptionKind::Value},
    kDryRunOption,
};

struct CreateOptions {
  uint64_t rate = kDefaultRewardRate;
  std::optional<int64_t> start;
  std::optional<int64_t> end;
};

// Every value of --rate, --start and --end must be a number, checked in the order they stand: the
// first bad one is refused.
Result<CreateOptions> read_create_options(const ScannedOptions& scanned) {
  CreateOptions options;
  for (const ScannedWord& w : scanned.in_line_order()) {
    if (w.option == "--rate") {
      auto rate = parse_decimal<uint64_t>(w.word);
      if (!rate) {
        eprint("Invalid reward rate: {}\n", shown_word(w.word));
        return fail(Error::InvalidArgument);
      }
      options.rate = *rate;
    } else if (w.option == "--start" || w.option == "--end") {
      auto time = parse_decimal<int64_t>(w.word);
      if (!time) {
        eprint("Invalid {} time: {}\n", w.option == "--start" ? "start" : "end",
               shown_word(w.word));
        return fail(Error::InvalidArgument);
      }
      (w.option == "--start" ? options.start : options.end) = *time;
    }
  }
  return options;
}

void print_vault_derivation_failed(std::string_view which) {
  eprint("Failed to derive {} PDA.\n", which);
}

// What the words of create ask for.
struct FarmCreateWords {
  std::string_view mint_text;
  Pubkey pool;
  Pubkey reward_mint;
  CreateOptions options;
  SendFlags flags;  // create takes no --priority-fee: its transaction never carries one
};

// The words: options first (every number checked), then the pool and the reward mint.
Result<FarmCreateWords> farm_create_words(Args words) {
  auto scanned =
      scan_send_options(words, 0, kFarmCreateOptions, {"vmr farm create", 2}, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  auto create = read_create_options(*scanned);
  if (!create) return fail(create.error());
  const auto& positional = scanned->positional();
  if (positional.size() < 2) {
    stderr_write(kFarmCreateUsage);
    return fail(Error::InvalidArgument);
  }
  const std::string_view pool_text = positional[0], mint_text = positional[1];
  auto pool_key = parse_address_word(pool_text, kPoolWordPlain);
  if (!pool_key) return fail(pool_key.error());
  auto reward_mint = parse_address_word(
      mint_text, {"Invalid reward mint address: {word}\n", Error::InvalidArgument});
  if (!reward_mint) return fail(reward_mint.error());
  return FarmCreateWords{mint_text, *pool_key, *reward_mint, *create, send_flags(*scanned)};
}

// The farming period: from --start (else now) to --end (else 30 days on).
struct FarmPeriod {
  int64_t start;
  int64_t end;
  i128 length;  // the difference of two i64 values may not fit an i64
};

Result<FarmPeriod> farm_period(const Context& ctx, const CreateOptions& options) {
  const int64_t start = options.start.value_or(ctx.now_unix_seconds());
  int64_t end = 0;
  if (options.end) {
    end = *options.end;
  } else if (__builtin_add_overflow(start, kDefaultFarmSeconds, &end)) {
    // No end time 30 days after this start can be written.
    stderr_write("Error: End time must be after start time\n");
    return fail(Error::InvalidArgument);
  }
  const i128 length = static_cast<i128>(end) - static_cast<i128>(start);
  if (length <= 0) {
    stderr_write("Error: End time must be after start time\n");
    return fail(Error::InvalidArgument);
  }
  return FarmPeriod{start, end, length};
}

void print_farm_create_preview(const FarmCreateWords& w, const Pubkey& farm,
                               const FarmPeriod& period) {
  stderr_write("\n=== CREATE FARM ===\n");
  print_field("Farm PDA:", 14, to_base58(farm));
  print_field("Pool:", 14, to_base58(w.pool));
  print_field("Reward Mint:", 14, to_base58(w.reward_mint));
  print_field("Reward Rate:", 14, fmt::format("{} tokens/sec", w.options.rate));
  print_field("Start:", 14, fmt::format("{}", period.start));
  print_field("End:", 14, fmt::format("{}", period.end));
  print_field("Duration:", 14,
              fmt::format("{} days", static_cast<int64_t>(period.length / kSecondsPerDay)));
  print_preview_end(w.flags.dry_run, 14);
}

// The build: the pool is read after the preview, for its LP mint, then both vaults are derived.
// Gives the reward vault, which the closing note asks the user to fund.
Result<Pubkey> build_farm_create(const SendSession& session, const FarmCreateWords& w,
                                 const ProgramAddress& farm, const FarmPeriod& period,
                                 Instruction& ix) {
  const Pubkey& program_id = session.program_id();
  // Farm creation reads its pool with its own wording: a missing pool is no network failure.
  static constexpr AccountReadWording kCreatePoolRead{
      .fetch_failed = kErrorFetchingPoolLine,
      .fetch_failed_result = Error::InvalidArgument,
      .not_found = "Error: Pool not found on-chain\n",
      .not_found_result = Error::InvalidArgument,
      .invalid = {},
  };
  auto pool = read_farm_pool(session.client, program_id, w.pool, kCreatePoolRead);
  if (!pool) return fail(pool.error());
  auto lp_vault = derive_farm_vault_pda(program_id, w.pool, pool->lp_mint);
  if (!lp_vault) {
    print_vault_derivation_failed("LP vault");
    return fail(Error::InvalidArgument);
  }
  auto reward_vault = derive_farm_vault_pda(program_id, w.pool, w.reward_mint);
  if (!reward_vault) {
    print_vault_derivation_failed("reward vault");
    return fail(Error::InvalidArgument);
  }
  const CreateFarmAccounts accounts{farm.address,          w.pool,
                                    w.reward_mint,         session.signer.public_key,
                                    lp_vault->address,     pool->lp_mint,
                                    reward_vault->address, farm.bump,
                                    lp_vault->bump,        reward_vault->bump};
  build_create_farm_ix(ix, program_id, accounts, w.options.rate, period.start, period.end);
  return reward_vault->address;
}

}  // namespace

// Words, then the session, the farm's address and period and their preview, then the build
// (which reads the pool), then the send and the note on funding the reward vault.
CommandResult farm_create(const Context& ctx, Args words) {
  auto w = farm_create_words(words);
  if (!w) return fail(w.error());
  auto session = open_send_session(ctx, w->flags, kFarmSignerWording);
  if (!session) return fail(session.error());
  auto farm = derive_farm_pda(session->program_id(), w->pool);
  if (!farm) {
    stderr_write("Failed to derive farm PDA.\n");
    return fail(Error::InvalidArgument);
  }
  auto period = farm_period(ctx, w->options);
  if (!period) return fail(period.error());
  print_farm_create_preview(*w, farm->address, *period);

  Instruction ix;
  auto reward_vault = build_farm_create(*session, *w, *farm, *period, ix);
  if (!reward_vault) return fail(reward_vault.error());
  if (auto sent = send_and_report(*session, std::span(&ix, 1), kFarmComputeUnits); !sent) {
    return sent;
  }
  const std::string vault_text = to_base58(*reward_vault);
  const std::string_view mint_text = w->mint_text;
  stderr_write(fmt::format(
      "\nIMPORTANT: Fund the reward vault before stakers can claim:\n  Reward Vault: {}\n"
      "  Reward Mint:  {}\n  Command:      spl-token transfer {} <AMOUNT> {} --fund-recipient\n\n",
      vault_text, mint_text, mint_text, vault_text));
  return {};
}

}  // namespace vmr

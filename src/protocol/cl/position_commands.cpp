// The position account holds the key of its CL pool (the pool's CL state) at bytes 40..71, and the
// CL pool holds its pool at 8..39; the pool gives the vaults, the mints and the CL state that burn
// and collect address.
#include "protocol/cl/position_commands.hpp"

#include <optional>
#include <vector>

#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"
#include "pool/pool_session.hpp"
#include "protocol/cl/cl_accounts.hpp"
#include "protocol/cl/instructions.hpp"
#include "protocol/cl/liquidity.hpp"

namespace vmr {
namespace {

constexpr uint32_t kBurnComputeUnits = 400'000;
constexpr uint32_t kCollectComputeUnits = 200'000;

// The shortest position the command reads, and the length that also holds its CL pool.
constexpr size_t kPositionMinBytes = 40;
constexpr size_t kPositionClPoolAt = 40;
constexpr size_t kPositionWithPoolBytes = kPositionClPoolAt + 32;
// Where the CL pool keeps its pool, and the length that holds it.
constexpr size_t kClPoolPoolAt = 8;
constexpr size_t kClPoolWithPoolBytes = kClPoolPoolAt + 32;

constexpr AccountReadWording kPositionRead{
    .fetch_failed = "Error fetching position: {error}\n",
    .fetch_failed_result = Error::RpcError,
    .not_found = "Error: Position not found\n",
    .not_found_result = Error::InvalidArgument,
    .invalid = "Error: Invalid position data\n",
};

constexpr OptionSpec kBurnOptions[] = {{"--liquidity", OptionKind::Value},
                                       {"--min0", OptionKind::StrictNumber},
                                       {"--min1", OptionKind::StrictNumber},
                                       kKeypairOption,
                                       kPriorityFeeOption,
                                       kDryRunOption};
constexpr OptionSpec kCollectOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};

// The position word of burn and collect, with the subcommand's usage line.
constexpr AddressWording position_wording(std::string_view usage_line) {
  return {.missing = "Error: Position address required\n",
          .usage = usage_line,
          .invalid = {"Error: Invalid position address '{word}'\n", Error::InvalidAddress}};
}

// What burn and collect address: the position, its pool (through the position's CL pool) and the
// pool's CL state and vaults, and the signer's token accounts. A position too short to name its
// CL pool is refused; the CL pool is read with the pool's wording.
Result<ClPositionAccounts> read_position_target(const SendSession& session, const Pubkey& position,
                                                std::string_view position_text) {
  auto data = read_program_account_data(session.client, session.program_id(), position,
                                        position_text, kPositionRead, kPositionMinBytes);
  if (!data) return fail(data.error());
  if (data->size() < kPositionWithPoolBytes) {
    eprint("Error: Position data too short to name its pool ({} bytes, {} needed)\n", data->size(),
           kPositionWithPoolBytes);
    return fail(Error::InvalidArgument);
  }
  const Pubkey cl_pool = ByteReader(*data).pubkey(kPositionClPoolAt);
  auto cl_data = read_program_account_data(session.client, session.program_id(), cl_pool,
                                           to_base58(cl_pool), kClPoolRead, kClPoolWithPoolBytes);
  if (!cl_data) return fail(cl_data.error());
  const Pubkey pool = ByteReader(*cl_data).pubkey(kClPoolPoolAt);
  auto account =
      read_pool(session.client, session.program_id(), pool, to_base58(pool), kClPoolRead);
  if (!account) return fail(account.error());
  auto state = derive_cl_state(session.program_id(), pool);
  if (!state) return fail(state.error());
  const Pubkey& user = session.signer.public_key;
  auto tokens = derive_cl_user_tokens(user, *account);
  if (!tokens) return fail(tokens.error());
  return ClPositionAccounts{
      pool,           *state,         position, account->vault0, account->vault1,
      tokens->token0, tokens->token1, user};
}

}  // namespace

CommandResult cl_burn(const Context& ctx, Args words) {
  auto position = required_address_word(
      words, position_wording("Usage: vmr cl burn <position> --liquidity <n>\n"));
  if (!position) return position.error();
  auto scanned = scan_send_options(words, 1, kBurnOptions, {"vmr cl burn"});
  if (!scanned) return fail(scanned.error());
  std::optional<u128> liquidity;
  if (auto text = scanned->value("--liquidity")) {
    if (auto parsed = parse_liquidity(*text)) liquidity = *parsed;
  }
  if (!liquidity) {
    stderr_write("Error: --liquidity required\n");
    return fail(Error::InvalidArgument);
  }
  const uint64_t min0 = scanned->number_or("--min0", 0);
  const uint64_t min1 = scanned->number_or("--min1", 0);
  const SendFlags flags = send_flags(*scanned);

  auto session = open_send_session(ctx, flags);
  if (!session) return fail(session.error());
  auto target = read_position_target(*session, *position, words[0]);
  if (!target) return fail(target.error());

  stderr_write("\n=== BURN CL POSITION ===\n");
  print_field("Position:", 11, words[0]);
  print_field("Liquidity:", 11, format_liquidity(*liquidity));
  if (min0 != 0 || min1 != 0) eprint("Min Out:   [{}, {}]\n", min0, min1);
  print_preview_end(flags.dry_run, 11);
  // The program refuses younger positions; the client does not read the age, so it always warns.
  stderr_write("WARNING: Position must be at least 5 minutes old (JIT protection)\n\n");

  Instruction burn;
  build_cl_burn_ix(burn, session->program_id(), *target, *liquidity, min0, min1);
  return send_and_report(*session, std::span(&burn, 1), kBurnComputeUnits);
}

CommandResult cl_collect(const Context& ctx, Args words) {
  auto position =
      required_address_word(words, position_wording("Usage: vmr cl collect <position>\n"));
  if (!position) return position.error();
  auto scanned = scan_send_options(words, 1, kCollectOptions, {"vmr cl collect"});
  if (!scanned) return fail(scanned.error());
  const SendFlags flags = send_flags(*scanned);

  auto session = open_send_session(ctx, flags);
  if (!session) return fail(session.error());
  auto target = read_position_target(*session, *position, words[0]);
  if (!target) return fail(target.error());

  stderr_write("\n=== COLLECT CL FEES ===\n");
  print_field("Position:", 10, words[0]);
  print_preview_end(flags.dry_run, 10);

  Instruction collect;
  build_cl_collect_ix(collect, session->program_id(), *target);
  return send_and_report(*session, std::span(&collect, 1), kCollectComputeUnits);
}

}  // namespace vmr

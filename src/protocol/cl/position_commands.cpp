// `vmr cl burn` and `collect`: the subcommands that name a position. The position account holds
// the key of its pool at bytes 40..71; the pool gives the vaults, the mints and the CL state.
#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"
#include "protocol/cl/instructions.hpp"
#include "protocol/cl/liquidity.hpp"
#include "protocol/cl/session.hpp"
#include "protocol/cl/subcommands.hpp"

namespace vmr {
namespace {

// The shortest position the command reads, and the one that also names its pool.
constexpr size_t kPositionMinBytes = 40;
constexpr size_t kPositionPoolAt = 40;
constexpr size_t kPositionWithPoolBytes = kPositionPoolAt + 32;

constexpr OptionSpec kBurnOptions[] = {{"--liquidity", OptionKind::Value},
                                       {"--min0", OptionKind::StrictNumber},
                                       {"--min1", OptionKind::StrictNumber},
                                       kKeypairOption,
                                       kPriorityFeeOption,
                                       kDryRunOption};
constexpr OptionSpec kCollectOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};

void print_error_fetching_position(Error error) {
  eprint("Error fetching position: error.{}\n", error_name(error));
}

// "Error: Position address required\n" and `usage_line`, or "Error: Invalid position address
// '<text>'\n"; otherwise the position.
Result<Pubkey> parse_position_word(Args args, std::string_view usage_line) {
  if (args.size() < 2) {
    return fail(frame_missing_arguments("Error: Position address required\n", usage_line).error());
  }
  auto key = pubkey_from_base58(args[1]);
  if (!key) {
    eprint("Error: Invalid position address '{}'\n", args[1]);
    return fail(Error::InvalidAddress);
  }
  return *key;
}

// What burn and collect address: the position, its pool and the pool's CL state, vaults and the
// signer's token accounts.
Result<ClPositionAccounts> read_position_target(const ClSession& session, const Pubkey& position) {
  auto read = read_pool_account(session.client, session.config.program_id, position,
                                print_error_fetching_position, Error::RpcError);
  if (!read) return fail(read.error());
  if (!read->has_value()) {
    stderr_write("Error: Position not found\n");
    return fail(Error::InvalidArgument);
  }
  const std::vector<uint8_t>& data = (*read)->data;
  if (data.size() < kPositionMinBytes) {
    stderr_write("Error: Invalid position data\n");
    return fail(Error::InvalidArgument);
  }
  if (data.size() < kPositionWithPoolBytes) {
    eprint("Error: Position data too short to name its pool ({} bytes, {} needed)\n", data.size(),
           kPositionWithPoolBytes);
    return fail(Error::InvalidArgument);
  }
  const Pubkey pool = ByteReader(data).pubkey(kPositionPoolAt);
  auto account = read_cl_pool(session, pool);
  if (!account) return fail(account.error());
  auto state = derive_cl_state(session, pool);
  if (!state) return fail(state.error());
  auto tokens = derive_cl_user_tokens(session, *account);
  if (!tokens) return fail(tokens.error());
  return ClPositionAccounts{pool,
                            *state,
                            position,
                            account->vault0,
                            account->vault1,
                            tokens->token0,
                            tokens->token1,
                            session.signer.public_key};
}

}  // namespace

CommandResult cl_burn(Args args) {
  auto position = parse_position_word(args, "Usage: vmr cl burn <position> --liquidity <n>\n");
  if (!position) return fail(position.error());
  auto scanned = scan_options(args, 2, kBurnOptions);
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

  auto session = open_cl_session(frame_options(*scanned), /*authority_hint=*/false);
  if (!session) return fail(session.error());
  auto target = read_position_target(*session, *position);
  if (!target) return fail(target.error());

  {
    StderrLock lock;
    lock.write("\n=== BURN CL POSITION ===\n");
    lock.write(fmt::format("Position:  {}\n", args[1]));
    lock.write(fmt::format("Liquidity: {}\n", format_liquidity(*liquidity)));
    if (min0 != 0 || min1 != 0) lock.write(fmt::format("Min Out:   [{}, {}]\n", min0, min1));
    if (session->options.dry_run) print_dry_run_mode_w11();
    lock.write("\n");
    // The program refuses younger positions; the client does not read the age, so it always warns.
    lock.write("WARNING: Position must be at least 5 minutes old (JIT protection)\n\n");
  }

  Instruction ix;
  build_cl_burn_ix(ix, session->config.program_id, *target, *liquidity, min0, min1);
  return send_cl_instruction(*session, ix, kClBurnComputeUnits, {}, std::nullopt);
}

CommandResult cl_collect(Args args) {
  auto position = parse_position_word(args, "Usage: vmr cl collect <position>\n");
  if (!position) return fail(position.error());
  auto scanned = scan_options(args, 2, kCollectOptions);
  if (!scanned) return fail(scanned.error());

  auto session = open_cl_session(frame_options(*scanned), /*authority_hint=*/false);
  if (!session) return fail(session.error());
  auto target = read_position_target(*session, *position);
  if (!target) return fail(target.error());

  {
    StderrLock lock;
    lock.write("\n=== COLLECT CL FEES ===\n");
    lock.write(fmt::format("Position: {}\n", args[1]));
    if (session->options.dry_run) print_dry_run_mode_w10();
    lock.write("\n");
  }

  Instruction ix;
  build_cl_collect_ix(ix, session->config.program_id, *target);
  return send_cl_instruction(*session, ix, kClCollectComputeUnits, {}, std::nullopt);
}

}  // namespace vmr

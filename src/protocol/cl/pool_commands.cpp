// `vmr cl init`, `mint` and `swap`: the subcommands that name a two-token pool.
#include <fmt/format.h>

#include <optional>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"
#include "pool/swap_direction.hpp"
#include "protocol/cl/instructions.hpp"
#include "protocol/cl/session.hpp"
#include "protocol/cl/subcommands.hpp"

namespace vmr {
namespace {

constexpr uint8_t kInitNextSteps = 37;
constexpr uint8_t kMintNextSteps = 38;

constexpr OptionSpec kInitOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};

constexpr OptionSpec kMintOptions[] = {{"--tick-lower", OptionKind::Value},
                                       {"--tick-upper", OptionKind::Value},
                                       {"--amount0", OptionKind::Value},
                                       {"--amount1", OptionKind::Value},
                                       {"--min0", OptionKind::StrictNumber},
                                       {"--min1", OptionKind::StrictNumber},
                                       kKeypairOption,
                                       kPriorityFeeOption,
                                       kDryRunOption};

constexpr OptionSpec kSwapOptions[] = {{"--amount", OptionKind::Value},
                                       {"--direction", OptionKind::Value},
                                       {"--min-out", OptionKind::StrictNumber},
                                       kKeypairOption,
                                       kPriorityFeeOption,
                                       kDryRunOption};

// Raw units shown as whole tokens of 9 decimals, to 4 places.
double whole_tokens(uint64_t raw) { return static_cast<double>(raw) / 1e9; }

// A tick option: a signed 32-bit decimal; nothing when absent or not one.
std::optional<int32_t> tick_option(const ScannedOptions& scanned, std::string_view name) {
  auto text = scanned.value(name);
  if (!text) return std::nullopt;
  auto tick = parse_decimal<int32_t>(*text);
  if (!tick) return std::nullopt;
  return *tick;
}

// Prints `message` and gives InvalidArgument.
CommandResult refuse(std::string_view message) {
  stderr_write(message);
  return fail(Error::InvalidArgument);
}

}  // namespace

CommandResult cl_init(Args args) {
  if (args.size() < 2) {
    return frame_missing_arguments("Error: Pool address required\n", "Usage: vmr cl init <pool>\n");
  }
  const std::string_view pool_text = args[1];
  auto pool = parse_frame_pool(pool_text);
  if (!pool) return fail(pool.error());
  auto scanned = scan_options(args, 2, kInitOptions);
  if (!scanned) return fail(scanned.error());

  auto session = open_cl_session(frame_options(*scanned), /*authority_hint=*/true);
  if (!session) return fail(session.error());
  auto account = read_cl_pool(*session, *pool);
  if (!account) return fail(account.error());
  if (account->authority != session->signer.public_key) {
    eprint("Error: Not pool authority. Expected: {}\n", to_base58(account->authority));
    return fail(Error::InvalidArgument);
  }
  auto state = derive_cl_state(*session, *pool);
  if (!state) return fail(state.error());

  {
    StderrLock lock;
    lock.write("\n=== INITIALIZE CL POOL ===\n");
    print_pool_field_w10(pool_text);
    lock.write(fmt::format("CL State: {}\n", to_base58(*state)));
    if (session->options.dry_run) print_dry_run_mode_w10();
    lock.write("\n");
  }

  Instruction ix;
  build_cl_init_ix(ix, session->config.program_id, *pool, *state, session->signer.public_key);
  return send_cl_instruction(*session, ix, kClInitComputeUnits, pool_text, kInitNextSteps);
}

CommandResult cl_mint(Args args) {
  if (args.size() < 2) {
    return frame_missing_arguments(
        "Error: Pool address required\n",
        "Usage: vmr cl mint <pool> --tick-lower <n> --tick-upper <n> --amount0 <n> --amount1 "
        "<n>\n");
  }
  const std::string_view pool_text = args[1];
  auto pool = parse_frame_pool(pool_text);
  if (!pool) return fail(pool.error());
  auto scanned = scan_options(args, 2, kMintOptions);
  if (!scanned) return fail(scanned.error());

  ClMintAmounts m;
  auto tick_lower = tick_option(*scanned, "--tick-lower");
  if (!tick_lower) return refuse("Error: --tick-lower required\n");
  auto tick_upper = tick_option(*scanned, "--tick-upper");
  if (!tick_upper) return refuse("Error: --tick-upper required\n");
  auto amount0 = scanned->number("--amount0");
  if (!amount0) return refuse("Error: --amount0 required\n");
  auto amount1 = scanned->number("--amount1");
  if (!amount1) return refuse("Error: --amount1 required\n");
  // The ticks are not held to the usable range here: the program enforces its own bounds.
  if (*tick_lower >= *tick_upper) return refuse("Error: tick-lower must be less than tick-upper\n");
  m.tick_lower = *tick_lower;
  m.tick_upper = *tick_upper;
  m.amount0 = *amount0;
  m.amount1 = *amount1;
  m.min0 = scanned->number_or("--min0", 0);
  m.min1 = scanned->number_or("--min1", 0);

  auto session = open_cl_session(frame_options(*scanned), /*authority_hint=*/false);
  if (!session) return fail(session.error());
  auto account = read_cl_pool(*session, *pool);
  if (!account) return fail(account.error());
  auto state = derive_cl_state(*session, *pool);
  if (!state) return fail(state.error());
  const Pubkey& user = session->signer.public_key;
  auto position =
      derive_cl_position_pda(session->config.program_id, *pool, user, m.tick_lower, m.tick_upper);
  if (!position) return refuse("Error: Failed to derive position PDA\n");
  auto tokens = derive_cl_user_tokens(*session, *account);
  if (!tokens) return fail(tokens.error());

  {
    StderrLock lock;
    lock.write("\n=== MINT CL POSITION ===\n");
    print_pool_field_w12(pool_text);
    lock.write(fmt::format("Tick Range: [{}, {}]\n", m.tick_lower, m.tick_upper));
    lock.write(fmt::format("Amount0:    {} ({:.4f} tokens)\n", m.amount0, whole_tokens(m.amount0)));
    lock.write(fmt::format("Amount1:    {} ({:.4f} tokens)\n", m.amount1, whole_tokens(m.amount1)));
    if (m.min0 != 0 || m.min1 != 0)
      lock.write(fmt::format("Min Out:    [{}, {}]\n", m.min0, m.min1));
    if (session->options.dry_run) print_dry_run_mode_w12();
    lock.write("\n");
  }

  Instruction ix;
  build_cl_mint_ix(ix, session->config.program_id,
                   {*pool, *state, position->address, account->vault0, account->vault1,
                    tokens->token0, tokens->token1, user},
                   m);
  return send_cl_instruction(*session, ix, kClMintComputeUnits, pool_text, kMintNextSteps);
}

CommandResult cl_swap(Args args) {
  if (args.size() < 2) {
    return frame_missing_arguments(
        "Error: Pool address required\n",
        "Usage: vmr cl swap <pool> --amount <n> --direction <0to1|1to0>\n");
  }
  const std::string_view pool_text = args[1];
  auto pool = parse_frame_pool(pool_text);
  if (!pool) return fail(pool.error());
  auto scanned = scan_options(args, 2, kSwapOptions);
  if (!scanned) return fail(scanned.error());

  auto amount = scanned->number("--amount");
  if (!amount) return refuse("Error: --amount required\n");
  auto direction_text = scanned->value("--direction");
  if (!direction_text) return refuse("Error: --direction required (0to1 or 1to0)\n");
  auto direction = parse_swap_direction(*direction_text);
  if (!direction) {
    eprint("Error: Invalid direction '{}'. Use 0to1 or 1to0\n", *direction_text);
    return fail(Error::InvalidArgument);
  }
  const uint64_t min_out = scanned->number_or("--min-out", 0);

  auto session = open_cl_session(frame_options(*scanned), /*authority_hint=*/false);
  if (!session) return fail(session.error());
  auto account = read_cl_pool(*session, *pool);
  if (!account) return fail(account.error());
  auto state = derive_cl_state(*session, *pool);
  if (!state) return fail(state.error());
  auto tokens = derive_cl_user_tokens(*session, *account);
  if (!tokens) return fail(tokens.error());

  {
    StderrLock lock;
    lock.write("\n=== CL SWAP PREVIEW ===\n");
    lock.write(fmt::format("Pool:      {}\n", pool_text));
    lock.write(fmt::format("Amount:    {} ({:.4f} tokens)\n", *amount, whole_tokens(*amount)));
    lock.write(fmt::format("Direction: {}\n", *direction_text));
    lock.write(fmt::format("Min Out:   {}\n", min_out));
    if (session->options.dry_run) print_dry_run_mode_w11();
    lock.write("\n");
  }

  Instruction ix;
  build_cl_swap_ix(ix, session->config.program_id,
                   {*pool, *state, account->vault0, account->vault1, tokens->token0, tokens->token1,
                    session->signer.public_key},
                   *amount, min_out, *direction == SwapDirection::ZeroToOne);
  return send_cl_instruction(*session, ix, kClSwapComputeUnits, pool_text, std::nullopt);
}

}  // namespace vmr

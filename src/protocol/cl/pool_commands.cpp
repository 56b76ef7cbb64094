/*
 * Carries out the cl commands that create a pool's CL state, mint a position and swap. Each one
 * checks its words first, then opens a pool session that yields the signer and the pool account.
 * It next derives the addresses, prints a preview on stderr, builds one instruction and passes it
 * to send_and_report. A failure at any step returns before the later ones, so nothing is sent
 * after a refused word, a failed read or a failed derivation.
 */
#include "protocol/cl/pool_commands.hpp"

#include <optional>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"
#include "pool/quote.hpp"
#include "pool/swap_direction.hpp"
#include "pool/zero_quote.hpp"
#include "protocol/cl/cl_accounts.hpp"
#include "protocol/cl/instructions.hpp"

namespace vmr {
namespace {

// Each command passes its own compute unit figure to send_and_report along with its single
// instruction.
constexpr uint32_t kClInitComputeUnits = 200'000;
constexpr uint32_t kMintComputeUnits = 400'000;
constexpr uint32_t kSwapComputeUnits = 300'000;

constexpr uint8_t kInitNextSteps = 37;
constexpr uint8_t kMintNextSteps = 38;

// Only the pool's authority creates its CL state; its usage calls for the authority's keypair.
constexpr SignerWording kInitSignerWording{.no_keypair = kNoKeypairHintLine};

constexpr OptionSpec kClInitOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};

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

// Raw units shown as whole tokens of 9 decimals.
double whole_tokens(uint64_t raw) { return static_cast<double>(raw) / 1e9; }

// A tick option: a signed 32-bit decimal; nothing when absent or not one.
std::optional<int32_t> tick_option(const ScannedOptions& scanned, std::string_view name) {
  // An absent option and text that is not a 32-bit decimal both come back empty, so "--tick-lower
  // abc" gets the same "required" message as no option at all.
  auto text = scanned.value(name);
  if (!text) return std::nullopt;
  auto tick = parse_decimal<int32_t>(*text);
  if (!tick) return std::nullopt;
  return *tick;
}

CommandResult refuse(std::string_view message) {
  stderr_write(message);
  return fail(Error::InvalidArgument);
}

}  // namespace

// Expects the pool as words[0], with the subcommand word already removed; options are scanned from
// index 1.
CommandResult cl_init(const Context& ctx, Args words) {
  auto pool = required_address_word(words, pool_wording("Usage: vmr cl init <pool>\n"));
  if (!pool) return pool.error();
  // The text as typed is kept for the preview and the next steps, while the decoded key serves the
  // derivations and the instruction.
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kClInitOptions, {"vmr cl init"});
  if (!scanned) return fail(scanned.error());
  const SendFlags flags = send_flags(*scanned);

  auto opened = open_pool_session(ctx, flags, kInitSignerWording, *pool, pool_text, kClPoolRead);
  if (!opened) return fail(opened.error());
  // These names refer into `opened`, which therefore has to stay alive until the send.
  const auto& [session, account] = *opened;
  // Compared with the authority stored in the pool account before anything is derived or built, so
  // the wrong keypair is refused here with the expected address, without a transaction.
  if (account.authority != session.signer.public_key) {
    eprint("Error: Not pool authority. Expected: {}\n", to_base58(account.authority));
    return fail(Error::InvalidArgument);
  }
  auto state = derive_cl_state(session.program_id(), *pool);
  if (!state) return fail(state.error());

  stderr_write("\n=== INITIALIZE CL POOL ===\n");
  print_field("Pool:", 10, pool_text);
  print_field("CL State:", 10, to_base58(*state));
  // The number is the label column width shared with the fields above. A dry run does not return
  // here: send_and_report is still called, and the flags went into the session when it was opened.
  print_preview_end(flags.dry_run, 10);

  Instruction init;
  build_cl_init_ix(init, session.program_id(), *pool, *state, session.signer.public_key);
  return send_and_report(session, std::span(&init, 1), kClInitComputeUnits,
                         pool_next_steps(kInitNextSteps, pool_text));
}

// Mints into the position named by the pool, the signer and the tick range. The required options
// are checked in a fixed order, so with several missing only the first is reported.
CommandResult cl_mint(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words,
      pool_wording(
          "Usage: vmr cl mint <pool> --tick-lower <n> --tick-upper <n> --amount0 <n> --amount1 "
          "<n>\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kMintOptions, {"vmr cl mint"});
  if (!scanned) return fail(scanned.error());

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
  // From here tick_lower is below tick_upper; equal ticks such as 100 and 100 were refused. A
  // minimum that was not given becomes 0.
  const ClMintAmounts m{*tick_lower,
                        *tick_upper,
                        *amount0,
                        *amount1,
                        scanned->number_or("--min0", 0),
                        scanned->number_or("--min1", 0)};
  const SendFlags flags = send_flags(*scanned);

  auto opened = open_pool_session(ctx, flags, {}, *pool, pool_text, kClPoolRead);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  // The same key is a seed of the position, the owner of both token accounts and the signer in the
  // instruction. Using another key in one of these places would make the addresses disagree.
  const Pubkey& user = session.signer.public_key;
  auto state = derive_cl_state(session.program_id(), *pool);
  if (!state) return fail(state.error());
  auto position =
      derive_cl_position_pda(session.program_id(), *pool, user, m.tick_lower, m.tick_upper);
  // derive_cl_position_pda prints nothing itself, unlike the two cl_accounts helpers around it, so
  // the message is written here.
  if (!position) return refuse("Error: Failed to derive position PDA\n");
  auto tokens = derive_cl_user_tokens(user, account);
  if (!tokens) return fail(tokens.error());

  stderr_write("\n=== MINT CL POSITION ===\n");
  print_field("Pool:", 12, pool_text);
  // The label and its spaces are 12 characters wide, to line up with the print_field lines of
  // width 12.
  eprint("Tick Range: [{}, {}]\n", m.tick_lower, m.tick_upper);
  // 1'500'000'000 raw units are shown as 1.5000 tokens. The floating-point figure is for display;
  // the instruction carries the raw amount.
  eprint("Amount0:    {} ({:.4f} tokens)\n", m.amount0, whole_tokens(m.amount0));
  eprint("Amount1:    {} ({:.4f} tokens)\n", m.amount1, whole_tokens(m.amount1));
  // One non-zero minimum is enough to show both, so 0 and 5 print as [0, 5].
  if (m.min0 != 0 || m.min1 != 0) eprint("Min Out:    [{}, {}]\n", m.min0, m.min1);
  print_preview_end(flags.dry_run, 12);

  Instruction mint;
  // The accounts are filled by position and all have the same type, so the compiler would not
  // notice two exchanged ones. The order has to follow ClPositionAccounts.
  build_cl_mint_ix(mint, session.program_id(),
                   {*pool, *state, position->address, account.vault0, account.vault1,
                    tokens->token0, tokens->token1, user},
                   m);
  return send_and_report(session, std::span(&mint, 1), kMintComputeUnits,
                         pool_next_steps(kMintNextSteps, pool_text));
}

// Swaps an exact input amount, with a minimum output worked out from the pool's reserves and
// --min-out. Amount and direction are checked before the session opens, so a mistake in them costs
// no pool read.
CommandResult cl_swap(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words, pool_wording("Usage: vmr cl swap <pool> --amount <n> --direction <0to1|1to0>\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kSwapOptions, {"vmr cl swap"});
  if (!scanned) return fail(scanned.error());

  auto amount = scanned->number("--amount");
  if (!amount) return refuse("Error: --amount required\n");
  auto direction_text = scanned->value("--direction");
  if (!direction_text) return refuse("Error: --direction required (0to1 or 1to0)\n");
  auto direction = parse_swap_direction(*direction_text);
  // A direction that was given but not understood is quoted back, apart from the "required"
  // message for a missing one.
  if (!direction) {
    eprint("Error: Invalid direction '{}'. Use 0to1 or 1to0\n", shown_word(*direction_text));
    return fail(Error::InvalidArgument);
  }
  const SendFlags flags = send_flags(*scanned);

  auto opened = open_pool_session(ctx, flags, {}, *pool, pool_text, kClPoolRead);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  auto state = derive_cl_state(session.program_id(), *pool);
  if (!state) return fail(state.error());
  auto tokens = derive_cl_user_tokens(session.signer.public_key, account);
  if (!tokens) return fail(tokens.error());
  // The curve is the program's; the pool side the swap buys from pays nothing when it holds none.
  const DirectedBalances reserves =
      directed_balances(*direction, account.balance0, account.balance1);
  // Only the input amount and the balance of the paying side go in, so no price of the curve takes
  // part in this figure.
  const uint64_t quote = unpriced_quote_bound(*amount, reserves.out);
  // Runs before the preview, so a refused quote neither shows a swap nor builds one.
  if (auto paid = refuse_zero_quote(quote); !paid) return fail(paid.error());
  // Combines the quote with --min-out, taken as 0 when absent. The preview and the instruction
  // both use this result rather than the option's own value, so what is shown is what is sent.
  const uint64_t min_out = protected_min_out(quote, scanned->number_or("--min-out", 0));

  stderr_write("\n=== CL SWAP PREVIEW ===\n");
  print_field("Pool:", 11, pool_text);
  eprint("Amount:    {} ({:.4f} tokens)\n", *amount, whole_tokens(*amount));
  print_field("Direction:", 11, *direction_text);
  print_field("Min Out:", 11, min_out);
  print_preview_end(flags.dry_run, 11);

  Instruction swap;
  // Filled by position in the order of ClSwapAccounts, which has no position account. The
  // comparison turns ZeroToOne into direction byte 1 and the other direction into 0.
  build_cl_swap_ix(swap, session.program_id(),
                   {*pool, *state, account.vault0, account.vault1, tokens->token0, tokens->token1,
                    session.signer.public_key},
                   *amount, min_out, *direction == SwapDirection::ZeroToOne);
  // No next steps are passed here, unlike in init and mint.
  return send_and_report(session, std::span(&swap, 1), kSwapComputeUnits);
}

}  // namespace vmr

/*
 * Turns command words into a deposit to, or a withdrawal from, a two-token pool. Both handlers
 * parse the words first, then open a session that yields the signer and the decoded pool, derive
 * the signer's token accounts, compare balances, print a preview and hand their instructions to
 * send_and_report. The estimates in the previews come from the pool as it was read and only
 * inform; the limits sent to the program are the user's own minimums. A deposit may need several
 * instructions in a fixed order, a withdrawal is a single one.
 */
#include "pool/liquidity.hpp"

#include <optional>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/known_tokens.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"
#include "pool/trade_amounts.hpp"
#include "pool/wrapped_sol.hpp"

namespace vmr {
namespace {

constexpr uint8_t kAddLiquidityNextSteps = 5;
constexpr uint8_t kRemoveLiquidityNextSteps = 6;

// Minimums protect the user's deposit or withdrawal: a value that is not a number is refused
// rather than read as 0.
constexpr OptionSpec kMinLpOption{"--min-lp", OptionKind::StrictNumber};
// Each token has its own floor. An omitted one is sent as 0, which sets no lower limit for that
// token.
constexpr OptionSpec kMin0Option{"--min0", OptionKind::StrictNumber};
constexpr OptionSpec kMin1Option{"--min1", OptionKind::StrictNumber};
constexpr OptionSpec kAddOptions[] = {kMinLpOption, kKeypairOption, kPriorityFeeOption,
                                      kDryRunOption};
constexpr OptionSpec kRemoveOptions[] = {kMin0Option, kMin1Option, kKeypairOption,
                                         kPriorityFeeOption, kDryRunOption};

// The signer's token accounts of a pool's two tokens and its LP token.
struct UserPoolAccounts {
  Pubkey token0;
  Pubkey token1;
  Pubkey lp;
};

// Only the LP derivation reports its failure here; an error from the pair of token accounts is
// passed on as it came. The addresses are computed from keys, so success does not mean that the
// accounts exist on chain.
Result<UserPoolAccounts> derive_user_pool_accounts(const Pubkey& user, const PoolAccount& pool) {
  auto tokens = derive_user_token_accounts(user, pool);
  if (!tokens) return fail(tokens.error());
  auto lp = derive_ata(user, pool.lp_mint, kTokenProgramId);
  if (!lp) {
    stderr_write("Error: Failed to derive LP token ATA\n");
    return fail(Error::InvalidArgument);
  }
  return UserPoolAccounts{tokens->token0, tokens->token1, *lp};
}

// The deposit of one side must be covered by the signer's token account. An account that cannot
// be read only warns: the program has the last word.
CommandResult check_deposit_balance(const RpcClient& client, const Pubkey& account, uint64_t amount,
                                    std::string_view side) {
  auto held = fetch_token_account_amount(client, account);
  if (!held) {
    eprint("Warning: Could not verify {} balance (ATA may not exist)\n", side);
    return {};
  }
  // Holding exactly the amount is enough: with 500 held, a deposit of 500 passes and one of 501 is
  // refused.
  if (*held < amount) {
    eprint("Error: Insufficient {} balance. Have {}, need {}\n", side, *held, amount);
    return fail(Error::InvalidArgument);
  }
  return {};
}

void print_add_preview(uint64_t amount0, uint64_t amount1, uint64_t expected_lp, uint64_t min_lp,
                       std::optional<uint64_t> priority_fee) {
  // One lock covers the whole block, so its lines stay together on stderr.
  StderrLock lock;
  lock.write("\n=== ADD LIQUIDITY PREVIEW ===\n");
  lock.write(fmt::format("Token 0 Amount: {}\n", amount0));
  lock.write(fmt::format("Token 1 Amount: {}\n", amount1));
  lock.write(fmt::format("Expected LP:    {}\n", expected_lp));
  lock.write(fmt::format("Min LP:         {}\n", min_lp));
  if (priority_fee)
    lock.write(fmt::format("Priority Fee:   {} micro-lamports/CU\n", *priority_fee));
  lock.write("\n");
}

// Shows the estimated amounts beside the minimums, so the user can see how far the result may fall
// before the program refuses. The fee line appears only when a priority fee was given.
void print_remove_preview(uint64_t lp_amount, const WithdrawalAmounts& expected, uint64_t min0,
                          uint64_t min1, std::optional<uint64_t> priority_fee) {
  StderrLock lock;
  lock.write("\n=== REMOVE LIQUIDITY PREVIEW ===\n");
  lock.write(fmt::format("LP Amount:        {}\n", lp_amount));
  lock.write(fmt::format("Expected Token 0: {}\n", expected.token0));
  lock.write(fmt::format("Expected Token 1: {}\n", expected.token1));
  lock.write(fmt::format("Min Token 0:      {}\n", min0));
  lock.write(fmt::format("Min Token 1:      {}\n", min1));
  if (priority_fee) {
    lock.write(fmt::format("Priority Fee:     {} micro-lamports/CU\n", *priority_fee));
  }
  lock.write("\n");
}

}  // namespace

CommandResult pool_add_liquidity(const Context& ctx, Args words) {
  if (words.size() < 3) {
    stderr_write(
        "Error: Pool address and amounts required\n"
        "Usage: vmr pool add-liquidity <pool> <amount0> <amount1> [options]\n");
    return fail(Error::MissingArgument);
  }
  // The original text is kept beside the parsed key, since the session's messages and the next
  // steps take the word as typed.
  const std::string_view pool_text = words[0];
  auto pool = parse_pool_word(pool_text);
  if (!pool) return fail(pool.error());
  auto amount0 = parse_amount_word(words[1], "amount0");
  if (!amount0) return fail(amount0.error());
  auto amount1 = parse_amount_word(words[2], "amount1");
  if (!amount1) return fail(amount1.error());
  // Both sides must be above zero; a deposit of one token only has its own command.
  if (auto ok = print_error_cannot_be_zero(*amount0, "token0 amount"); !ok) return ok;
  if (auto ok = print_error_cannot_be_zero(*amount1, "token1 amount"); !ok) return ok;

  // Words 0 to 2 are the pool and the two amounts, so options start at index 3.
  auto scanned = scan_send_options(words, 3, kAddOptions, {"vmr pool add-liquidity"});
  if (!scanned) return fail(scanned.error());
  const SendFlags flags = send_flags(*scanned);
  const uint64_t min_lp = scanned->number_or(kMinLpOption.name, 0);

  // The session is opened only after every word has parsed, so a mistyped amount or option ends
  // the command before the signer and the pool are loaded.
  auto opened =
      open_pool_session(ctx, flags, kTradeSignerWording, *pool, pool_text, kTradePoolRead);
  if (!opened) return fail(opened.error());
  // These names refer into `opened`, which must therefore stay alive until the transaction has
  // been sent.
  const auto& [session, account] = *opened;
  const Pubkey& user = session.signer.public_key;
  auto users = derive_user_pool_accounts(user, account);
  if (!users) return fail(users.error());

  // A wrapped-SOL side is not checked: its lamports are wrapped by this very transaction.
  const bool wrap0 = is_wrapped_sol_mint(account.mint0);
  const bool wrap1 = is_wrapped_sol_mint(account.mint1);
  // Both sides are checked in turn, and the first shortfall ends the command before a preview is
  // printed.
  if (!wrap0) {
    if (auto ok = check_deposit_balance(session.client, users->token0, *amount0, "token0"); !ok) {
      return ok;
    }
  }
  if (!wrap1) {
    if (auto ok = check_deposit_balance(session.client, users->token1, *amount1, "token1"); !ok) {
      return ok;
    }
  }

  // Computed for the preview alone. It is not turned into a minimum: without --min-lp the
  // instruction carries 0 whatever the estimate says.
  const uint64_t expected_lp = expected_deposit_lp(account.lp_supply, account.balance0,
                                                   account.balance1, *amount0, *amount1);
  print_add_preview(*amount0, *amount1, expected_lp, min_lp, flags.priority_fee);

  // Built here but added to the list last, because the accounts it uses may first have to be
  // created and funded. Its amounts follow the pool's token order.
  Instruction deposit;
  build_add_liquidity_ix(deposit, session.program_id(), *pool, account.vault0, account.vault1,
                         account.lp_mint, users->token0, users->token1, users->lp, user,
                         kTokenProgramId, *amount0, *amount1, min_lp);
  const bool lp_account_exists = fetch_token_account_amount(session.client, users->lp).has_value();
  if (wrap0) eprint("Auto-wrapping {} lamports SOL for token0\n", *amount0);
  if (wrap1) eprint("Auto-wrapping {} lamports SOL for token1\n", *amount1);

  std::vector<Instruction> list;
  // Eight is the most this list takes: one LP account creation, three instructions for each
  // wrapped side (create, transfer, SyncNative) and the deposit.
  list.reserve(8);
  // The plain create instruction fails on chain when the account exists, so it is added only if
  // the read gave no amount. The LP account must be there before the deposit credits it.
  if (!lp_account_exists) {
    build_ata_create_ix(list.emplace_back(), user, user, account.lp_mint, kTokenProgramId);
  }
  // SOL is wrapped into the signer's wrapped-SOL account, which must exist before the transfer
  // and SyncNative reach it: a first deposit would otherwise fail as a whole.
  if (wrap0) {
    // The idempotent form succeeds whether or not the account exists, so no read is needed first.
    // The signer is passed as both payer and owner.
    build_ata_create_idempotent_ix(list.emplace_back(), user, user, account.mint0, kTokenProgramId);
    // Wraps the full deposit amount, without counting wrapped SOL the account may already hold.
    append_wrap_sol(list, user, users->token0, *amount0);
  }
  if (wrap1) {
    build_ata_create_idempotent_ix(list.emplace_back(), user, user, account.mint1, kTokenProgramId);
    append_wrap_sol(list, user, users->token1, *amount1);
  }
  // Instructions of a transaction run in order and take effect together, so a refused deposit also
  // undoes the account creation and the wrapping before it.
  list.push_back(deposit);

  return send_and_report(session, list, kComputeUnitsLiquidity,
                         pool_next_steps(kAddLiquidityNextSteps, pool_text));
}

// Burns LP tokens for a share of both pool tokens. Unlike a deposit it never wraps SOL or creates
// an account, so the one instruction needs no list.
CommandResult pool_remove_liquidity(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Error: Pool address and LP amount required\n"
        "Usage: vmr pool remove-liquidity <pool> <lp-amount> [options]\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  auto pool = parse_pool_word(pool_text);
  if (!pool) return fail(pool.error());
  auto lp_amount = parse_amount_word(words[1], "LP amount");
  if (!lp_amount) return fail(lp_amount.error());
  if (auto ok = print_error_cannot_be_zero(*lp_amount, "LP amount"); !ok) return ok;

  auto scanned = scan_send_options(words, 2, kRemoveOptions, {"vmr pool remove-liquidity"});
  if (!scanned) return fail(scanned.error());
  const SendFlags flags = send_flags(*scanned);
  // Absent options read as 0. Each floor is independent, so setting --min0 alone leaves token 1
  // without one.
  const uint64_t min0 = scanned->number_or(kMin0Option.name, 0);
  const uint64_t min1 = scanned->number_or(kMin1Option.name, 0);

  auto opened =
      open_pool_session(ctx, flags, kTradeSignerWording, *pool, pool_text, kTradePoolRead);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  const Pubkey& user = session.signer.public_key;
  // A pool without LP supply has nothing to pay out, so it is refused before the supply reaches
  // the withdrawal estimate.
  if (account.lp_supply == 0) {
    stderr_write("Error: Pool has no liquidity\n");
    return fail(Error::InvalidArgument);
  }
  auto users = derive_user_pool_accounts(user, account);
  if (!users) return fail(users.error());

  // An unreadable LP account only warns, as for a deposit, and the program decides. A balance that
  // was read and is too small ends the command.
  auto held = fetch_token_account_amount(session.client, users->lp);
  if (!held) {
    stderr_write("Warning: Could not verify LP balance (ATA may not exist)\n");
  } else if (*held < *lp_amount) {
    eprint("Error: Insufficient LP balance. Have {}, need {}\n", *held, *lp_amount);
    return fail(Error::InvalidArgument);
  }

  // The estimate uses the balances and supply read when the session opened; other trades can
  // change them before the transaction lands, which is what the minimums are for.
  const WithdrawalAmounts expected =
      expected_withdrawal(*lp_amount, account.balance0, account.balance1, account.lp_supply);
  print_remove_preview(*lp_amount, expected, min0, min1, flags.priority_fee);

  Instruction withdraw;
  build_remove_liquidity_ix(withdraw, session.program_id(), *pool, account.vault0, account.vault1,
                            account.lp_mint, users->token0, users->token1, users->lp, user,
                            kTokenProgramId, *lp_amount, min0, min1);
  // The span borrows the local instruction, which lives until send_and_report returns.
  return send_and_report(session, std::span(&withdraw, 1), kComputeUnitsLiquidity,
                         pool_next_steps(kRemoveLiquidityNextSteps, pool_text));
}

}  // namespace vmr

/*
 * Creates pools of two to eight tokens, swaps between two of their tokens, and deposits or
 * withdraws all tokens at once. The handlers check their words before opening a session, so a
 * typing error costs no network call. Swaps, deposits and withdrawals then work from one reading
 * of the pool account, taking mints, vaults and balances from fixed offsets in its bytes. Creation
 * derives the pool address from the mints and runs in two stages, the pool account and then its
 * vaults, and a later run with the same mints can pick up the second stage.
 */
#include "pool/npool.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/npool_account.hpp"
#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/pool_setup.hpp"
#include "pool/printers.hpp"
#include "pool/zero_quote.hpp"

namespace vmr {
namespace {

// The usage text of create-n names this default too, so the two change together.
constexpr uint64_t kDefaultNPoolAmp = 100;
constexpr size_t kMinTokens = 2;

// Offsets in the N-token pool account that these subcommands read straight from its data.
constexpr size_t kNTokensAt = 40;
// The tables lie end to end with room for eight tokens: mints from 80 to 336, vaults from 336 to
// 592, the LP mint from 592 to 624, then balances of 8 bytes each up to 688.
constexpr size_t kMintsAt = 80;
constexpr size_t kVaultsAt = 336;
constexpr size_t kBalancesAt = 624;
constexpr size_t kLpMintAt = 592;

// The scan takes this value, --min-out and --min-lp as plain text; each handler then checks its
// own through check_scanned_words, with its own error line.
constexpr OptionSpec kNpoolAmpOption{"--amp", OptionKind::Value};
constexpr OptionSpec kNpoolMinOutOption{"--min-out", OptionKind::Value};
constexpr OptionSpec kNpoolMinLpOption{"--min-lp", OptionKind::Value};
// One entry stands for the whole family --min0, --min1 and so on; the values come back together
// from per_token_minimums.
constexpr OptionSpec kPerTokenMinimums{"--min", OptionKind::PerTokenMinimum};

constexpr OptionSpec kNpoolCreateOptions[] = {kNpoolAmpOption, kKeypairOrKOption, kDryRunOption};
constexpr OptionSpec kNpoolSwapOptions[] = {kKeypairOrKOption, kNpoolMinOutOption,
                                            kPriorityFeeOption, kDryRunOption};
constexpr OptionSpec kNpoolAddOptions[] = {kKeypairOrKOption, kNpoolMinLpOption, kPriorityFeeOption,
                                           kDryRunOption};
constexpr OptionSpec kNpoolRemoveOptions[] = {kKeypairOrKOption, kPriorityFeeOption, kDryRunOption,
                                              kPerTokenMinimums};

constexpr std::string_view kCreateUsage =
    "Usage: vmr pool create-n <mint0> <mint1> [mint2..mint7] [options]\n"
    "\nRequires 2-8 token mints.\n"
    "\nOptions:\n"
    "  --amp <value>      Amplification coefficient (default: 100)\n"
    "  -k, --keypair      Path to keypair file\n"
    "  --dry-run          Simulate without sending\n";
constexpr std::string_view kSwapUsage =
    "Usage: vmr pool swap-n <pool> <from_idx> <to_idx> <amount> [options]\n"
    "\nOptions:\n"
    "  --min-out <n>      Minimum output (default: 0)\n"
    "  -k, --keypair      Path to keypair file\n"
    "  --priority-fee <n> Priority fee in micro-lamports\n"
    "  --dry-run          Simulate without sending\n";
constexpr std::string_view kAddUsage =
    "Usage: vmr pool add-liq-n <pool> <amt0> <amt1> [amt2..amt7] [options]\n"
    "\nRequires 2-8 amounts matching the pool's token count.\n";
constexpr std::string_view kRemoveUsage =
    "Usage: vmr pool rem-liq-n <pool> <lp_amount> [options]\n"
    "\nOptions:\n"
    "  --min0 <n> --min1 <n> ...  Minimum per-token outputs\n"
    "  -k, --keypair              Path to keypair file\n"
    "  --priority-fee <n>         Priority fee\n"
    "  --dry-run                  Simulate without sending\n";

// A pool's token i: its mint and its vault, read from the account data.
Pubkey mint_at(std::span<const uint8_t> data, size_t i) {
  // Token 2 has its mint at 80 + 64 = 144. The index must stay below 8: entry 8 would start at
  // 336, inside the vault table.
  return ByteReader(data).pubkey(kMintsAt + 32 * i);
}
Pubkey vault_at(std::span<const uint8_t> data, size_t i) {
  return ByteReader(data).pubkey(kVaultsAt + 32 * i);
}
// A pool's raw balance of token i, as it stood when the account was read; token 3 is at 624 + 24 =
// 648.
uint64_t balance_at(std::span<const uint8_t> data, size_t i) {
  return ByteReader(data).u64(kBalancesAt + 8 * i);
}

// What swap-n, add-liquidity-n and remove-liquidity-n hold once their words are read.
struct NPoolSession {
  // The session and the account bytes travel together because every address in the instruction is
  // either derived from the signer or read from these bytes.
  SendSession session;
  std::vector<uint8_t> data;
};

// Opens the session, then reads the pool account (commitment "confirmed") and checks that it can
// hold an N-token pool, in that order.
Result<NPoolSession> open_npool_session(const Context& ctx, const SendFlags& flags,
                                        const Pubkey& pool, std::string_view pool_text) {
  // The session comes first because the read needs its client and program id.
  auto session = open_send_session(ctx, flags, kRawPoolSignerWording);
  if (!session) return fail(session.error());
  AccountReadWording read = kRawPoolRead;
  read.invalid = "Error: Account too small for N-pool (expected 2048 bytes)\n";
  // The size check here is what lets the offset readers above go without bounds checks of their
  // own; they reach no further than byte 688.
  auto data = read_program_account_data(session->client, session->program_id(), pool, pool_text,
                                        read, kNPoolAccountSize);
  if (!data) return fail(data.error());
  return NPoolSession{std::move(*session), std::move(*data)};
}

// Takes the count the pool states in one byte and caps it at the table size, so a byte of 200
// gives 8 and no loop or index check built on it can run past the tables.
size_t declared_token_count(std::span<const uint8_t> data) {
  return std::min<size_t>(data[kNTokensAt], kNPoolMaxTokens);
}

// The number of leading mint entries that are set (at most 8).
size_t counted_token_count(std::span<const uint8_t> data) {
  // The bound is tested before the entry is read, so entry 8 is never looked at. Counting stops at
  // the first zero key: with entries 0, 1 and 3 set and 2 empty, the result is 2.
  size_t n = 0;
  while (n < kNPoolMaxTokens && !is_zero_pubkey(mint_at(data, n))) ++n;
  return n;
}

// The accounts that deposits and withdrawals of every token name, in mint order.
struct LiquidityAccounts {
  // Both lists are parallel: index i is the same token in each, and in the amounts or minimums
  // passed beside them.
  std::vector<Pubkey> vaults, user_tokens;
  Pubkey lp_mint, user_lp;
};

// Collects the pool's side from the account bytes and derives the user's side from the mints,
// without reading the user's accounts. The count n must be at most 8. The first derivation that
// fails prints its own message and ends the command, so callers only pass the error on.
Result<LiquidityAccounts> liquidity_accounts(std::span<const uint8_t> data, size_t n,
                                             const Pubkey& user) {
  LiquidityAccounts a;
  for (size_t i = 0; i < n; ++i) {
    a.vaults.push_back(vault_at(data, i));
    auto ata = derive_ata(user, mint_at(data, i), kTokenProgramId);
    if (!ata) {
      eprint("Failed to derive user ATA for token {}\n", i);
      return fail(Error::InvalidArgument);
    }
    a.user_tokens.push_back(*ata);
  }
  a.lp_mint = ByteReader(data).pubkey(kLpMintAt);
  auto lp = derive_ata(user, a.lp_mint, kTokenProgramId);
  if (!lp) {
    print_error_user_lp_ata();
    return fail(Error::InvalidArgument);
  }
  a.user_lp = *lp;
  return a;
}

// A pool whose account exists but whose LP mint was never registered: its set-up stopped halfway.
bool setup_incomplete(const RpcClient& client, const Pubkey& program_id, const Pubkey& npool) {
  // A failed read, an absent account and data that does not parse all answer false, which sends
  // the caller down the ordinary creation path. Only a pool that was read and has a zero LP mint
  // answers true.
  auto info = rpc_get_program_account(client, npool, program_id, "confirmed");
  if (!info || !info->has_value()) return false;
  auto pool = parse_npool_account((*info)->data);
  return pool && is_zero_pubkey(pool->lp_mint);
}

// The second stage of creation, shared by a fresh pool and a resumed one. The address is printed
// only once the vaults are set up, so seeing that line means both stages are done.
CommandResult finish_setup(const SendSession& session, const Pubkey& npool,
                           std::span<const Pubkey> mints) {
  const Signer payer{session.signer, session.signer.public_key};
  if (auto r = pool_setup_vaults(session.client, session.program_id(), payer, npool, mints); !r) {
    return r;
  }
  eprint("\nPool address: {}\n", to_base58(npool));
  return {};
}

}  // namespace

// Checks run from the words to the network: option values, number of mints, each address, the
// range of the amplification, and only then the session. The mints keep the order typed
// throughout, and the same list feeds the address, the create instruction and the vaults.
CommandResult pool_create_n(const Context& ctx, Args words) {
  auto scanned =
      scan_send_options(words, 0, kNpoolCreateOptions, {"vmr pool create-n"}, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // Checking the text here means number_or below falls back to the default only when the option
  // was not given.
  if (auto checked =
          check_scanned_words(*scanned, number_option_check(kNpoolAmpOption, kInvalidAmpValueLine));
      !checked) {
    return checked;
  }
  const uint64_t amp = scanned->number_or(kNpoolAmpOption.name, kDefaultNPoolAmp);
  const auto& positional = scanned->positional();
  if (positional.size() < kMinTokens || positional.size() > kNPoolMaxTokens) {
    stderr_write(kCreateUsage);
    return fail(Error::InvalidArgument);
  }
  std::vector<Pubkey> mints;
  for (std::string_view w : positional) {
    auto mint = pubkey_from_base58(w);
    if (!mint) {
      eprint("Invalid mint address: {}\n", shown_address_word(w));
      return fail(Error::InvalidArgument);
    }
    mints.push_back(*mint);
  }
  // Text that is no number was refused earlier; this catches numbers outside the range, such as 0.
  if (amp < 1 || amp > kMaxCreateAmp) {
    print_error_amp_out_of_range(amp);
    return fail(Error::InvalidArgument);
  }
  const SendFlags flags = send_flags(*scanned);
  auto session = open_send_session(ctx, flags, kRawPoolSignerWording);
  if (!session) return fail(session.error());
  const Pubkey& payer = session->signer.public_key;
  auto npool = derive_npool_pda(session->program_id(), mints);
  if (!npool) {
    stderr_write("Failed to derive N-pool PDA.\n");
    return fail(Error::InvalidArgument);
  }
  const size_t n = mints.size();
  {
    // The lock keeps the preview in one piece on stderr, and the block ends it before
    // print_preview_end and the later messages write.
    StderrLock lock;
    lock.write(fmt::format("\n=== CREATE {}-TOKEN POOL ===\n\nPool PDA:      {}\n", n,
                           to_base58(npool->address)));
    lock.write(fmt::format("Amplification: {}\nTokens:        {}\n", amp, n));
    for (size_t i = 0; i < n; ++i) {
      lock.write(fmt::format("  Mint {}:     {}\n", i, to_base58(mints[i])));
    }
  }
  print_preview_end(flags.dry_run, 15);
  // A dry run skips this check and goes on to simulate the creation, even where a half-finished
  // pool exists. Otherwise the create instruction is left out on resuming, since the account is
  // already there.
  if (!flags.dry_run && setup_incomplete(session->client, session->program_id(), npool->address)) {
    stderr_write("Pool exists but its setup is incomplete; resuming.\n");
    return finish_setup(*session, npool->address, mints);
  }
  // The account must hold this balance to be exempt from rent, so without the figure no create
  // instruction can be built.
  auto rent = rpc_get_min_rent_exemption(session->client, kNPoolAccountSize);
  if (!rent) {
    stderr_write("Error: could not read the rent-exempt minimum for the pool account\n");
    return fail(read_failure_error(rent.error(), Error::InvalidArgument));
  }
  Instruction create;
  // The address and the bump come from the same derivation and have to stay together.
  if (auto built = build_create_npool_ix(create, session->program_id(), npool->address, mints,
                                         payer, kSystemProgramId, amp, npool->bump, *rent);
      !built) {
    return fail(Error::InvalidArgument);
  }
  // Sending and reporting are separate calls here because the result is needed afterwards to tell
  // a simulation from a real send.
  const SendResult result = send_in_session(*session, std::span(&create, 1), kComputeUnitsCreateN);
  if (auto reported = report_send(*session, result); !reported) return reported;
  // A simulation leaves no pool account behind, so there is nothing for the vault stage to work
  // on.
  if (result.tag == SendResult::Tag::simulated) return {};
  // If this stage fails, the pool account stays with a zero LP mint, which is the state
  // setup_incomplete looks for on the next run.
  return finish_setup(*session, npool->address, mints);
}

// Swaps one token of the pool for another, both named by their index in the pool's mint table. The
// indexes are checked twice: as 8-bit numbers before the session opens, and against the pool's
// token count once the account is read.
CommandResult pool_swap_n(const Context& ctx, Args words) {
  auto scanned =
      scan_send_options(words, 0, kNpoolSwapOptions, {"vmr pool swap-n", 4}, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  if (auto checked = check_scanned_words(
          *scanned, number_option_check(kNpoolMinOutOption, "Invalid min-out: {value}\n"));
      !checked) {
    return checked;
  }
  const uint64_t typed_min_out = scanned->number_or(kNpoolMinOutOption.name, 0);
  const auto& positional = scanned->positional();
  if (positional.size() < 4) {
    stderr_write(kSwapUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_pool_word(positional[0], PoolWordRefusal::Plain);
  if (!pool) return fail(pool.error());
  // 256 is refused here as unreadable, while 9 passes and is refused later as out of range.
  auto from = parse_decimal<uint8_t>(positional[1]);
  if (!from) {
    eprint("Invalid from_idx: {}\n", shown_word(positional[1]));
    return fail(Error::InvalidArgument);
  }
  auto to = parse_decimal<uint8_t>(positional[2]);
  if (!to) {
    eprint("Invalid to_idx: {}\n", shown_word(positional[2]));
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_pool_u64(positional[3]);
  if (!amount) {
    print_invalid_amount(positional[3]);
    return fail(Error::InvalidArgument);
  }
  const SendFlags flags = send_flags(*scanned);
  auto opened = open_npool_session(ctx, flags, *pool, positional[0]);
  if (!opened) return fail(opened.error());
  const auto& [session, data] = *opened;
  const Pubkey& user = session.signer.public_key;
  const size_t n = declared_token_count(data);
  // For a pool of three tokens the indexes 0 to 2 pass. This has to come before the first use of
  // either index as a table position.
  if (*from >= n || *to >= n) {
    stderr_write("Error: Token index out of range\n");
    return fail(Error::InvalidArgument);
  }
  auto user_in = derive_ata(user, mint_at(data, *from), kTokenProgramId);
  if (!user_in) {
    print_error_user_input_ata();
    return fail(Error::InvalidArgument);
  }
  auto user_out = derive_ata(user, mint_at(data, *to), kTokenProgramId);
  if (!user_out) {
    print_error_user_output_ata();
    return fail(Error::InvalidArgument);
  }
  // The curve is the program's; a side that holds nothing pays nothing.
  const uint64_t quote = unpriced_quote_bound(*amount, balance_at(data, *to));
  if (auto paid = refuse_zero_quote(quote); !paid) return fail(paid.error());
  // The quote is only a bound, not a price, so the typed minimum is the real limit on the trade.
  // With none typed, one raw unit is still demanded.
  const uint64_t min_out = protected_min_out(quote, typed_min_out);
  {
    StderrLock lock;
    lock.write(fmt::format(
        "\n=== N-POOL SWAP ===\nFrom idx:  {} -> To idx: {}\nAmount:    {}\nMin out:   {}\n", *from,
        *to, *amount, min_out));
    if (flags.dry_run) lock.write("Mode:      DRY RUN\n");
    lock.write("\n");
  }
  Instruction swap;
  // Each vault must be the one its index names, so both are taken from the same two words.
  build_swap_n_ix(swap, session.program_id(), *pool, vault_at(data, *from), vault_at(data, *to),
                  *user_in, *user_out, user, kTokenProgramId, *from, *to, *amount, min_out);
  return send_and_report(session, std::span(&swap, 1), kComputeUnitsSwapN);
}

// Deposits one amount per token, in mint order. The number of amounts is tested twice, since the
// pool's own count is known only after the account has been read.
CommandResult pool_add_liquidity_n(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kNpoolAddOptions, {"vmr pool add-liquidity-n"},
                                   PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // The minimum and every amount after the pool word are checked where they stand on the line.
  size_t positional_seen = 0;
  const auto check_min_lp = number_option_check(kNpoolMinLpOption, kInvalidMinLpLine);
  auto checked = check_scanned_words(
      *scanned, [&](std::string_view option, std::string_view word) -> CommandResult {
        // A word with an empty option name is a positional one; the rest belong to an option and
        // go to the --min-lp check.
        if (!option.empty()) return check_min_lp(option, word);
        // The counter is raised after the comparison, so the first word, the pool, is passed over.
        // In "POOL 100 x" the 100 is parsed and accepted, and x is refused.
        if (positional_seen++ > 0 && !parse_pool_u64(word)) {
          print_invalid_amount(word);
          return fail(Error::InvalidArgument);
        }
        return {};
      });
  if (!checked) return checked;
  const uint64_t min_lp = scanned->number_or(kNpoolMinLpOption.name, 0);
  const auto& positional = scanned->positional();
  std::vector<uint64_t> amounts;
  // The result is dereferenced without a test because the check above has already parsed every one
  // of these words.
  for (size_t i = 1; i < positional.size(); ++i) amounts.push_back(*parse_pool_u64(positional[i]));
  if (positional.empty() || amounts.size() < kMinTokens) {
    stderr_write(kAddUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_pool_word(positional[0], PoolWordRefusal::Plain);
  if (!pool) return fail(pool.error());
  const SendFlags flags = send_flags(*scanned);
  auto opened = open_npool_session(ctx, flags, *pool, positional[0]);
  if (!opened) return fail(opened.error());
  const auto& [session, data] = *opened;
  const Pubkey& user = session.signer.public_key;
  const size_t n = declared_token_count(data);
  // Two amounts for a pool of three tokens get past the first test and are refused here; a token
  // to be left out needs its place filled.
  if (amounts.size() != n) {
    stderr_write(kAddUsage);
    return fail(Error::InvalidArgument);
  }
  auto accounts = liquidity_accounts(data, n, user);
  if (!accounts) return fail(accounts.error());
  {
    StderrLock lock;
    lock.write(fmt::format("\n=== ADD LIQUIDITY TO {}-TOKEN POOL ===\n", n));
    for (size_t i = 0; i < n; ++i) lock.write(fmt::format("  Amount {}: {}\n", i, amounts[i]));
    lock.write(fmt::format("Min LP:    {}\n", min_lp));
    if (flags.dry_run) lock.write("Mode:      DRY RUN\n");
    lock.write("\n");
  }
  // The deposit pays LP tokens into the user's LP account, so the instruction that creates it goes
  // first. Being idempotent, it also succeeds when the account already exists.
  Instruction ixs[2];
  build_ata_create_idempotent_ix(ixs[0], user, user, accounts->lp_mint, kTokenProgramId);
  if (auto built = build_add_liquidity_n_ix(
          ixs[1], session.program_id(), *pool, accounts->vaults, accounts->lp_mint,
          accounts->user_tokens, accounts->user_lp, user, kTokenProgramId, amounts, min_lp);
      !built) {
    return fail(Error::InvalidArgument);
  }
  return send_and_report(session, ixs, kComputeUnitsLiquidityN);
}

// Burns an LP amount for a share of every token, with an optional minimum for each.
CommandResult pool_remove_liquidity_n(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kNpoolRemoveOptions,
                                   {"vmr pool remove-liquidity-n", 2}, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  const auto& positional = scanned->positional();
  if (positional.size() < 2) {
    stderr_write(kRemoveUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_pool_word(positional[0], PoolWordRefusal::Plain);
  if (!pool) return fail(pool.error());
  auto lp_amount = parse_pool_u64(positional[1]);
  if (!lp_amount) {
    eprint("Invalid LP amount: {}\n", shown_word(positional[1]));
    return fail(Error::InvalidArgument);
  }
  const SendFlags flags = send_flags(*scanned);
  auto opened = open_npool_session(ctx, flags, *pool, positional[0]);
  if (!opened) return fail(opened.error());
  const auto& [session, data] = *opened;
  const Pubkey& user = session.signer.public_key;
  // The count comes from the mint table here, not from the byte that swaps and deposits use, and
  // fewer than two mints ends the command.
  const size_t n = counted_token_count(data);
  if (n < kMinTokens) {
    stderr_write("Error: Could not determine token count from pool data\n");
    return fail(Error::InvalidArgument);
  }
  auto accounts = liquidity_accounts(data, n, user);
  if (!accounts) return fail(accounts.error());
  // Cut to n entries so that the list matches the vaults and user accounts one for one; n is at
  // most 8.
  const std::span<const uint64_t> minimums = std::span(scanned->per_token_minimums()).first(n);
  {
    StderrLock lock;
    lock.write(fmt::format("\n=== REMOVE LIQUIDITY FROM {}-TOKEN POOL ===\nLP Amount: {}\n", n,
                           *lp_amount));
    for (size_t i = 0; i < n; ++i) lock.write(fmt::format("  Min {}: {}\n", i, minimums[i]));
    if (flags.dry_run) lock.write("Mode:      DRY RUN\n");
    lock.write("\n");
  }
  Instruction remove;
  if (auto built = build_remove_liquidity_n_ix(
          remove, session.program_id(), *pool, accounts->vaults, accounts->lp_mint,
          accounts->user_tokens, accounts->user_lp, user, kTokenProgramId, *lp_amount, minimums);
      !built) {
    return fail(Error::InvalidArgument);
  }
  return send_and_report(session, std::span(&remove, 1), kComputeUnitsLiquidityN);
}

}  // namespace vmr

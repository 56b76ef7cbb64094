// N-token pools (2 to 8 tokens): `create-n` (with the resume of a pool whose set-up stopped
// halfway), `swap-n`, `add-liquidity-n` and `remove-liquidity-n`. Their words are read in one
// scan where every word that no option takes is positional, whatever it looks like.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/npool_account.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/create.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"
#include "pool/tx_frame.hpp"
#include "pool/unframed_steps.hpp"

namespace vmr {
namespace {

constexpr uint64_t kDefaultNPoolAmp = 100;
constexpr size_t kMinTokens = 2;

// Offsets in the N-token pool account that these subcommands read straight from its data.
constexpr size_t kNTokensAt = 40;
constexpr size_t kMintsAt = 80;
constexpr size_t kVaultsAt = 336;
constexpr size_t kLpMintAt = 592;

constexpr OptionSpec kAmpOption{"--amp", OptionKind::Value};
constexpr OptionSpec kMinOutOption{"--min-out", OptionKind::Value};
constexpr OptionSpec kMinLpOption{"--min-lp", OptionKind::Value};
constexpr OptionSpec kPerTokenMinimums{"--min", OptionKind::PerTokenMinimum};

constexpr OptionSpec kCreateOptions[] = {kAmpOption, kKeypairOrKOption, kDryRunOption};
constexpr OptionSpec kSwapOptions[] = {kKeypairOrKOption, kMinOutOption, kPriorityFeeOption,
                                       kDryRunOption};
constexpr OptionSpec kAddOptions[] = {kKeypairOrKOption, kMinLpOption, kPriorityFeeOption,
                                      kDryRunOption};
constexpr OptionSpec kRemoveOptions[] = {kKeypairOrKOption, kPriorityFeeOption, kDryRunOption,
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
  return raw_key_at(data, kMintsAt + 32 * i);
}
Pubkey vault_at(std::span<const uint8_t> data, size_t i) {
  return raw_key_at(data, kVaultsAt + 32 * i);
}

// What swap-n, add-liquidity-n and remove-liquidity-n hold once their words are read.
struct NPoolSession {
  Config config;
  Keypair keypair;
  RpcClient client;
  std::vector<uint8_t> data;
};

// Loads the configuration and the signer, then reads the pool account (commitment "confirmed") and
// checks that it can hold an N-token pool, in that order.
Result<NPoolSession> open_npool_session(const FrameOptions& options, const Pubkey& pool) {
  auto config = load_config();
  if (!config) return fail(config.error());
  auto keypair = load_frame_signer(options.keypair_path, *config, kRawPoolSignerMessages);
  if (!keypair) return fail(keypair.error());
  RpcClient client = rpc_client_for(*config);
  auto data = fetch_raw_pool_data(client, config->program_id, pool, kNPoolAccountSize,
                                  print_error_npool_too_small);
  if (!data) return fail(data.error());
  return NPoolSession{std::move(*config), *keypair, std::move(client), std::move(*data)};
}

size_t declared_token_count(std::span<const uint8_t> data) {
  return std::min<size_t>(data[kNTokensAt], kNPoolMaxTokens);
}

// The number of leading mint entries that are set (at most 8).
size_t counted_token_count(std::span<const uint8_t> data) {
  size_t n = 0;
  while (n < kNPoolMaxTokens && !is_zero_pubkey(mint_at(data, n))) ++n;
  return n;
}

// The accounts that deposits and withdrawals of every token name, in mint order.
struct LiquidityAccounts {
  std::vector<Pubkey> vaults, user_tokens;
  Pubkey lp_mint, user_lp;
};

Result<LiquidityAccounts> liquidity_accounts(std::span<const uint8_t> data, size_t n,
                                             const Pubkey& user) {
  LiquidityAccounts a;
  for (size_t i = 0; i < n; ++i) {
    a.vaults.push_back(vault_at(data, i));
    auto ata = derive_ata(user, mint_at(data, i), kTokenProgramId);
    if (!ata) {
      print_error_user_token_ata(i);
      return fail(Error::InvalidArgument);
    }
    a.user_tokens.push_back(*ata);
  }
  a.lp_mint = raw_key_at(data, kLpMintAt);
  auto lp = derive_ata(user, a.lp_mint, kTokenProgramId);
  if (!lp) {
    print_error_user_lp_ata();
    return fail(Error::InvalidArgument);
  }
  a.user_lp = *lp;
  return a;
}

void print_invalid_min_out(std::string_view value) { eprint("Invalid min-out: {}\n", value); }

// A pool whose account exists but whose LP mint was never registered: its set-up stopped halfway.
bool setup_incomplete(const RpcClient& client, const Pubkey& program_id, const Pubkey& npool) {
  auto info = rpc_get_program_account(client, npool, program_id, "confirmed");
  if (!info || !info->has_value()) return false;
  auto pool = parse_npool_account((*info)->data);
  return pool && is_zero_pubkey(pool->lp_mint);
}

CommandResult finish_setup(const RpcClient& client, const Pubkey& program_id, const Signer& payer,
                           const Pubkey& npool, std::span<const Pubkey> mints) {
  if (auto r = pool_setup_vaults(client, program_id, payer, npool, mints); !r) return r;
  print_pool_address_line(to_base58(npool));
  return {};
}

}  // namespace

CommandResult pool_create_n(Args args) {
  auto scanned = scan_options(args, 1, kCreateOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  if (auto checked =
          check_scanned_words(*scanned, number_option_check(kAmpOption, print_invalid_amp_value));
      !checked) {
    return checked;
  }
  const uint64_t amp = scanned->number_or(kAmpOption.name, kDefaultNPoolAmp);
  const auto& words = scanned->positional();
  if (words.size() < kMinTokens || words.size() > kNPoolMaxTokens) {
    stderr_write(kCreateUsage);
    return fail(Error::InvalidArgument);
  }
  std::vector<Pubkey> mints;
  for (std::string_view w : words) {
    auto mint = pubkey_from_base58(w);
    if (!mint) {
      eprint("Invalid mint address: {}\n", w);
      return fail(Error::InvalidArgument);
    }
    mints.push_back(*mint);
  }
  if (amp < 1 || amp > kMaxCreateAmp) {
    print_error_amp_out_of_range(amp);
    return fail(Error::InvalidArgument);
  }
  const FrameOptions options = frame_options(*scanned);
  auto config = load_config();
  if (!config) return fail(config.error());
  auto keypair = load_frame_signer(options.keypair_path, *config, kRawPoolSignerMessages);
  if (!keypair) return fail(keypair.error());
  const Signer payer{*keypair, keypair->public_key};
  auto npool = derive_npool_pda(config->program_id, mints);
  if (!npool) {
    stderr_write("Failed to derive N-pool PDA.\n");
    return fail(Error::InvalidArgument);
  }
  const size_t n = mints.size();
  {
    StderrLock lock;
    lock.write(fmt::format("\n=== CREATE {}-TOKEN POOL ===\n\nPool PDA:      {}\n", n,
                           to_base58(npool->address)));
    lock.write(fmt::format("Amplification: {}\nTokens:        {}\n", amp, n));
    for (size_t i = 0; i < n; ++i) {
      lock.write(fmt::format("  Mint {}:     {}\n", i, to_base58(mints[i])));
    }
  }
  const RpcClient client = rpc_client_for(*config);
  if (options.dry_run) {
    print_dry_run_mode_w15();
    print_newline();
  } else {
    print_newline();
    if (setup_incomplete(client, config->program_id, npool->address)) {
      stderr_write("Pool exists but its setup is incomplete; resuming.\n");
      return finish_setup(client, config->program_id, payer, npool->address, mints);
    }
  }
  auto rent = rpc_get_min_rent_exemption(client, kNPoolAccountSize);
  if (!rent) {
    stderr_write("Error: could not read the rent-exempt minimum for the pool account\n");
    return fail(read_failure_error(rent.error(), Error::InvalidArgument));
  }
  Instruction create;
  if (auto built = build_create_npool_ix(create, config->program_id, npool->address, mints,
                                         payer.pubkey, kSystemProgramId, amp, npool->bump, *rent);
      !built) {
    return fail(Error::InvalidArgument);
  }
  const FrameOptions send_options{
      .keypair_path = {}, .priority_fee = {}, .dry_run = options.dry_run};
  SendResult result = send_frame_transaction(client, std::span(&create, 1), *keypair, send_options,
                                             kComputeUnitsCreateN);
  print_send_result(result, config->network);
  if (auto error = send_result_to_error(result)) return fail(*error);
  if (result.tag == SendResult::Tag::simulated) return {};
  return finish_setup(client, config->program_id, payer, npool->address, mints);
}

CommandResult pool_swap_n(Args args) {
  auto scanned = scan_options(args, 1, kSwapOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  if (auto checked =
          check_scanned_words(*scanned, number_option_check(kMinOutOption, print_invalid_min_out));
      !checked) {
    return checked;
  }
  const uint64_t min_out = scanned->number_or(kMinOutOption.name, 0);
  const auto& words = scanned->positional();
  if (words.size() < 4) {
    stderr_write(kSwapUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_raw_pool_address(words[0]);
  if (!pool) return fail(pool.error());
  auto from = parse_decimal<uint8_t>(words[1]);
  if (!from) {
    eprint("Invalid from_idx: {}\n", words[1]);
    return fail(Error::InvalidArgument);
  }
  auto to = parse_decimal<uint8_t>(words[2]);
  if (!to) {
    eprint("Invalid to_idx: {}\n", words[2]);
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_pool_u64(words[3]);
  if (!amount) {
    print_invalid_amount(words[3]);
    return fail(Error::InvalidArgument);
  }
  const FrameOptions options = frame_options(*scanned);
  auto session = open_npool_session(options, *pool);
  if (!session) return fail(session.error());
  const auto& [config, keypair, client, data] = *session;
  const size_t n = declared_token_count(data);
  if (*from >= n || *to >= n) {
    stderr_write("Error: Token index out of range\n");
    return fail(Error::InvalidArgument);
  }
  auto user_in = derive_ata(keypair.public_key, mint_at(data, *from), kTokenProgramId);
  if (!user_in) {
    print_error_user_input_ata();
    return fail(Error::InvalidArgument);
  }
  auto user_out = derive_ata(keypair.public_key, mint_at(data, *to), kTokenProgramId);
  if (!user_out) {
    stderr_write("Failed to derive user output ATA\n");
    return fail(Error::InvalidArgument);
  }
  {
    StderrLock lock;
    lock.write(fmt::format(
        "\n=== N-POOL SWAP ===\nFrom idx:  {} -> To idx: {}\nAmount:    {}\nMin out:   {}\n", *from,
        *to, *amount, min_out));
    if (options.dry_run) lock.write("Mode:      DRY RUN\n");
    lock.write("\n");
  }
  Instruction swap;
  build_swap_n_ix(swap, session->config.program_id, *pool, vault_at(data, *from),
                  vault_at(data, *to), *user_in, *user_out, keypair.public_key, kTokenProgramId,
                  *from, *to, *amount, min_out);
  SendResult result =
      send_frame_transaction(client, std::span(&swap, 1), keypair, options, kComputeUnitsSwapN);
  return finish_frame_send(result, config.network, words[0], std::nullopt);
}

CommandResult pool_add_liquidity_n(Args args) {
  auto scanned = scan_options(args, 1, kAddOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // The minimum and every amount after the pool word are checked where they stand on the line.
  size_t positional_seen = 0;
  const auto check_min_lp = number_option_check(kMinLpOption, print_invalid_min_lp);
  auto checked = check_scanned_words(
      *scanned, [&](std::string_view option, std::string_view word) -> CommandResult {
        if (!option.empty()) return check_min_lp(option, word);
        if (positional_seen++ > 0 && !parse_pool_u64(word)) {
          print_invalid_amount(word);
          return fail(Error::InvalidArgument);
        }
        return {};
      });
  if (!checked) return checked;
  const uint64_t min_lp = scanned->number_or(kMinLpOption.name, 0);
  const auto& words = scanned->positional();
  std::vector<uint64_t> amounts;
  for (size_t i = 1; i < words.size(); ++i) amounts.push_back(*parse_pool_u64(words[i]));
  if (words.empty() || amounts.size() < kMinTokens) {
    stderr_write(kAddUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_raw_pool_address(words[0]);
  if (!pool) return fail(pool.error());
  const FrameOptions options = frame_options(*scanned);
  auto session = open_npool_session(options, *pool);
  if (!session) return fail(session.error());
  const auto& [config, keypair, client, data] = *session;
  const size_t n = declared_token_count(data);
  if (amounts.size() != n) {
    stderr_write(kAddUsage);
    return fail(Error::InvalidArgument);
  }
  auto accounts = liquidity_accounts(data, n, keypair.public_key);
  if (!accounts) return fail(accounts.error());
  {
    StderrLock lock;
    lock.write(fmt::format("\n=== ADD LIQUIDITY TO {}-TOKEN POOL ===\n", n));
    for (size_t i = 0; i < n; ++i) lock.write(fmt::format("  Amount {}: {}\n", i, amounts[i]));
    lock.write(fmt::format("Min LP:    {}\n", min_lp));
    if (options.dry_run) lock.write("Mode:      DRY RUN\n");
    lock.write("\n");
  }
  Instruction ixs[2];
  build_ata_create_idempotent_ix(ixs[0], keypair.public_key, keypair.public_key, accounts->lp_mint,
                                 kTokenProgramId);
  if (auto built =
          build_add_liquidity_n_ix(ixs[1], session->config.program_id, *pool, accounts->vaults,
                                   accounts->lp_mint, accounts->user_tokens, accounts->user_lp,
                                   keypair.public_key, kTokenProgramId, amounts, min_lp);
      !built) {
    return fail(Error::InvalidArgument);
  }
  SendResult result =
      send_frame_transaction(client, ixs, keypair, options, kComputeUnitsLiquidityN);
  return finish_frame_send(result, config.network, words[0], std::nullopt);
}

CommandResult pool_remove_liquidity_n(Args args) {
  auto scanned = scan_options(args, 1, kRemoveOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  const auto& words = scanned->positional();
  if (words.size() < 2) {
    stderr_write(kRemoveUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_raw_pool_address(words[0]);
  if (!pool) return fail(pool.error());
  auto lp_amount = parse_pool_u64(words[1]);
  if (!lp_amount) {
    eprint("Invalid LP amount: {}\n", words[1]);
    return fail(Error::InvalidArgument);
  }
  const FrameOptions options = frame_options(*scanned);
  auto session = open_npool_session(options, *pool);
  if (!session) return fail(session.error());
  const auto& [config, keypair, client, data] = *session;
  const size_t n = counted_token_count(data);
  if (n < kMinTokens) {
    stderr_write("Error: Could not determine token count from pool data\n");
    return fail(Error::InvalidArgument);
  }
  auto accounts = liquidity_accounts(data, n, keypair.public_key);
  if (!accounts) return fail(accounts.error());
  const std::span<const uint64_t> minimums = std::span(scanned->per_token_minimums()).first(n);
  {
    StderrLock lock;
    lock.write(fmt::format("\n=== REMOVE LIQUIDITY FROM {}-TOKEN POOL ===\nLP Amount: {}\n", n,
                           *lp_amount));
    for (size_t i = 0; i < n; ++i) lock.write(fmt::format("  Min {}: {}\n", i, minimums[i]));
    if (options.dry_run) lock.write("Mode:      DRY RUN\n");
    lock.write("\n");
  }
  Instruction remove;
  if (auto built =
          build_remove_liquidity_n_ix(remove, session->config.program_id, *pool, accounts->vaults,
                                      accounts->lp_mint, accounts->user_tokens, accounts->user_lp,
                                      keypair.public_key, kTokenProgramId, *lp_amount, minimums);
      !built) {
    return fail(Error::InvalidArgument);
  }
  SendResult result = send_frame_transaction(client, std::span(&remove, 1), keypair, options,
                                             kComputeUnitsLiquidityN);
  return finish_frame_send(result, config.network, words[0], std::nullopt);
}

}  // namespace vmr

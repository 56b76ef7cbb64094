#include "pool/create_wizard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/next_steps.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/token_resolve.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_setup.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// Longest answer each prompt reads; a longer line is cut there.
constexpr size_t kTokenAnswerBytes = 256;
constexpr size_t kShortAnswerBytes = 64;
constexpr size_t kProceedAnswerBytes = 16;

constexpr std::string_view kDefaultPoolType = "volatile";
constexpr std::string_view kDefaultAmp = "1000";
constexpr std::string_view kDefaultFee = "30";
constexpr std::string_view kDefaultLiquidity = "yes";
constexpr uint32_t kLiquidityUnits = 200'000;  // step 3
// 2^64: the first scaled amount that has no u64 form.
constexpr double kTwoTo64 = 18446744073709551616.0;

constexpr SignerWording kWizardSignerWording{
    .no_keypair = kCreationNoKeypairLine,
    .load_failed = "Error: Failed to load keypair from '{path}'\n",
    .load_failed_result = Error::FileNotFound,
};

constexpr std::string_view kWizardUsage =
    "USAGE:\n"
    "    vmr pool create-wizard [options]\n"
    "\n"
    "Interactive wizard that guides you through creating a new Velmor pool.\n"
    "Prompts for token pair, pool type, amplification, fee, and initial liquidity.\n"
    "\n"
    "OPTIONS:\n"
    "    -k, --keypair <path>   Path to keypair file (overrides config/env)\n"
    "    --help                 Show this help\n"
    "\n"
    "STEPS:\n"
    "    1. Enter token 0 (symbol like SOL, USDC, or base58 mint address)\n"
    "    2. Enter token 1\n"
    "    3. Choose pool type: stable or volatile\n"
    "    4. Set amplification coefficient (stable pools only, default 1000)\n"
    "    5. Set swap fee in basis points (informational; 30 bps on-chain default)\n"
    "    6. Optionally add initial liquidity (human-readable amounts)\n"
    "    7. Confirm and execute\n"
    "\n"
    "EXAMPLES:\n"
    "    vmr pool create-wizard\n"
    "    vmr pool create-wizard --keypair ~/.config/solana/id.json\n"
    "\n"
    "TRANSACTIONS SENT (up to 3):\n"
    "    TX1: Create LP mint + vault token accounts\n"
    "    TX2: Create pool PDA + initialize vaults + LP mint\n"
    "    TX3: Add initial liquidity (if requested)\n";

// The echo of a chosen pool type.
void print_arrow_line(std::string_view text) { eprint("  -> {}\n\n", text); }

// Prints `prompt` and reads one answer; nothing for an empty line or the end of input.
template <size_t N>
std::optional<std::string> ask(std::string_view prompt) {
  print_text(prompt);
  std::array<char, N> buffer{};
  auto line = read_stdin_line(buffer);
  if (!line) return std::nullopt;
  return std::string(*line);
}

Result<ResolvedToken> ask_token(const RpcClient& client, std::string_view prompt,
                                std::string_view missing) {
  auto answer = ask<kTokenAnswerBytes>(prompt);
  if (!answer) {
    stderr_write(missing);
    return fail(Error::InputError);
  }
  auto token = resolve_token_arg(client, *answer);
  if (!token) {
    eprint("Error: Could not resolve token '{}'.\n", shown_word(*answer));
    print_text("Use a known symbol (SOL, USDC, USDT, ...) or a valid base58 mint address.\n");
    return fail(Error::InvalidToken);
  }
  eprint("  -> {} (decimals={}, mint={})\n\n", token->symbol, token->decimals,
         to_base58(token->mint));
  return token;
}

double pow10(uint8_t decimals) { return std::pow(10.0, static_cast<double>(decimals)); }

// Asks for a human amount of `token` and gives its raw amount. Refused: no answer (InputError),
// text that is not a number or is not finite, a raw amount beyond u64, an amount of 0 or less,
// and an amount below one raw unit (each InvalidArgument), so that no pool is seeded with an
// amount other than the one typed.
Result<uint64_t> ask_amount(const ResolvedToken& token, std::string_view fallback_prompt) {
  std::array<char, kAmountPromptCapacity> prompt_buffer{};
  auto prompt = format_amount_prompt(prompt_buffer, token.symbol);
  auto answer = ask<kShortAnswerBytes>(prompt ? *prompt : fallback_prompt);
  if (!answer) {
    print_text("Error: No amount provided.\n");
    return fail(Error::InputError);
  }
  auto amount = parse_float<double>(*answer);
  if (!amount || !std::isfinite(*amount)) {
    print_error_invalid_amount_quoted(*answer);
    return fail(Error::InvalidArgument);
  }
  if (*amount <= 0) {
    print_text("Error: Amount must be positive.\n");
    return fail(Error::InvalidArgument);
  }
  const double scaled = std::trunc(*amount * pow10(token.decimals));
  if (!(scaled < kTwoTo64)) {
    print_error_invalid_amount_quoted(*answer);
    return fail(Error::InvalidArgument);
  }
  const auto raw = static_cast<uint64_t>(scaled);
  if (raw == 0) {
    eprint("Error: Amount '{}' is below one raw unit of {} ({} decimals).\n", shown_word(*answer),
           token.symbol, token.decimals);
    return fail(Error::InvalidArgument);
  }
  return raw;
}

// The outcome lines of a numbered step.
void print_step_failed(const SendResult& r) { eprint("     FAILED: {}\n", r.message); }
void print_step_unconfirmed(const SendResult& r) {
  eprint("     SENT but NOT confirmed: {}\n", to_base58(r.signature));
}
void print_step_ok(const SendResult& r) { eprint("     OK: {}\n", to_base58(r.signature)); }

// Steps 1 and 2: a failure ends the wizard with CommandFailed, no confirmation with
// ConfirmationTimeout.
CommandResult report_required_step(const SendResult& r, bool cannot_proceed_note) {
  if (r.tag == SendResult::Tag::failed) {
    print_step_failed(r);
    // A step that never reached the node is a network failure, not a refused step.
    return fail(r.kind == SendFailureKind::rpc ? Error::RpcError : Error::CommandFailed);
  }
  if (!sent_and_confirmed(r)) {
    print_step_unconfirmed(r);
    if (cannot_proceed_note) stderr_write("     Cannot proceed without confirmation. Try again.\n");
    return fail(Error::ConfirmationTimeout);
  }
  print_step_ok(r);
  return {};
}

struct Answers {
  ResolvedToken token0, token1;
  std::string pool_type;
  uint64_t amp = 1;
  std::optional<std::pair<uint64_t, uint64_t>> liquidity;  // raw amounts
};

Result<Answers> ask_everything(const RpcClient& client) {
  Answers a;
  auto t0 = ask_token(client, "Token 0 (symbol or mint address): ", "Error: No token0 provided.\n");
  if (!t0) return fail(t0.error());
  a.token0 = *t0;
  auto t1 = ask_token(client, "Token 1 (symbol or mint address): ", "Error: No token1 provided.\n");
  if (!t1) return fail(t1.error());
  a.token1 = *t1;
  if (a.token0.mint == a.token1.mint) {
    stderr_write("Error: Token 0 and Token 1 must be different mints.\n");
    return fail(Error::InvalidArgument);
  }

  a.pool_type =
      ask<kShortAnswerBytes>(fmt::format("Pool type (stable/volatile) [{}]: ", kDefaultPoolType))
          .value_or(std::string(kDefaultPoolType));
  if (a.pool_type == "stable") {
    print_arrow_line(a.pool_type);
    const std::string answer =
        ask<kShortAnswerBytes>(
            fmt::format("Amplification coefficient (1-100000) [{}]: ", kDefaultAmp))
            .value_or(std::string(kDefaultAmp));
    auto amp = parse_decimal<uint64_t>(answer);
    if (!amp) {
      eprint("Error: Invalid amp value '{}'\n", shown_word(answer));
      return fail(Error::InvalidArgument);
    }
    if (*amp < 1 || *amp > kMaxCreateAmp) {
      print_error_amp_out_of_range(*amp);
      return fail(Error::InvalidArgument);
    }
    a.amp = *amp;
    eprint("  -> amp={}\n\n", a.amp);
  } else if (a.pool_type == "volatile") {
    print_arrow_line(a.pool_type);
  } else {
    eprint("Error: Pool type must be 'stable' or 'volatile'. Got: '{}'\n", shown_word(a.pool_type));
    return fail(Error::InvalidArgument);
  }

  const std::string fee =
      ask<kShortAnswerBytes>(
          fmt::format("Swap fee in basis points (e.g. 30 = 0.30%) [{}]: ", kDefaultFee))
          .value_or(std::string(kDefaultFee));
  if (!parse_decimal<uint64_t>(fee)) {
    eprint("Error: Invalid fee '{}'\n", shown_word(fee));
    return fail(Error::InvalidArgument);
  }
  eprint(
      "  -> {} bps (note: on-chain default is 30 bps; change with 'vmr pool update-fee' after "
      "creation)\n\n",
      fee);

  const std::string add =
      ask<kShortAnswerBytes>(
          fmt::format("Add initial liquidity? (yes/no) [{}]: ", kDefaultLiquidity))
          .value_or(std::string(kDefaultLiquidity));
  if (add == "yes" || add == "y") {
    auto raw0 = ask_amount(a.token0, "Amount of token0 (human): ");
    if (!raw0) return fail(raw0.error());
    auto raw1 = ask_amount(a.token1, "Amount of token1 (human): ");
    if (!raw1) return fail(raw1.error());
    a.liquidity = {*raw0, *raw1};
    eprint("  -> {} raw token0, {} raw token1\n\n", *raw0, *raw1);
  }
  return a;
}

void print_summary(const Answers& a) {
  StderrLock lock;
  lock.write(fmt::format("=== SUMMARY ===\n\n  Token 0:       {} ({})\n  Token 1:       {} ({})\n",
                         a.token0.symbol, to_base58(a.token0.mint), a.token1.symbol,
                         to_base58(a.token1.mint)));
  lock.write(fmt::format("  Pool Type:     {}\n", a.pool_type));
  if (a.pool_type == "stable") lock.write(fmt::format("  Amplification: {}\n", a.amp));
  if (a.liquidity) {
    lock.write(fmt::format(
        "  Liquidity:     {:.6f} {} + {:.6f} {}\n",
        static_cast<double>(a.liquidity->first) / pow10(a.token0.decimals), a.token0.symbol,
        static_cast<double>(a.liquidity->second) / pow10(a.token1.decimals), a.token1.symbol));
  } else {
    lock.write("  Liquidity:     (none — add later with 'vmr pool add-liq')\n");
  }
  lock.write("\n");
}

}  // namespace

Result<std::string_view> format_amount_prompt(std::span<char, kAmountPromptCapacity> buffer,
                                              std::string_view symbol) {
  constexpr std::string_view kBefore = "Amount of ";
  constexpr std::string_view kAfter = " (human, e.g. 1.5): ";
  const size_t size = kBefore.size() + symbol.size() + kAfter.size();
  if (size > buffer.size()) return fail(Error::NoSpaceLeft);
  char* out = buffer.data();
  out = std::copy(kBefore.begin(), kBefore.end(), out);
  out = std::copy(symbol.begin(), symbol.end(), out);
  std::copy(kAfter.begin(), kAfter.end(), out);
  return std::string_view(buffer.data(), size);
}

namespace {

// The words: "--help" anywhere asks for the usage before any other word is judged; otherwise the
// only option is the key pair, for the send at the end. Nothing when the usage was printed.
Result<std::optional<SendFlags>> wizard_words(Args words) {
  static constexpr OptionSpec kHelp[] = {{"--help", OptionKind::Stop, "help"}};
  if (scan_options(words, 0, kHelp)->has("--help")) {
    stderr_write(kWizardUsage);
    return std::optional<SendFlags>{};
  }
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption};
  auto scanned = scan_send_options(words, 0, kOptions, {"vmr pool create-wizard"});
  if (!scanned) return fail(scanned.error());
  return std::optional<SendFlags>{
      SendFlags{.keypair_path = scanned->value(kKeypairOrKOption.name)}};
}

// The preview: the summary of the answers and the last question. False when the user declined
// ("Aborted." printed), which ends the command without a failure.
bool confirm_answers(const Answers& a) {
  print_summary(a);
  const std::string proceed =
      ask<kProceedAnswerBytes>("Proceed? (yes/no): ").value_or(std::string("no"));
  if (proceed == "yes" || proceed == "y") return true;
  stderr_write("Aborted.\n");
  return false;
}

// Where the new pool will live: derived before anything is sent, so that a pair that already has
// a pool is refused while nothing has been spent.
struct WizardPlan {
  ProgramAddress pool;
  std::string pool_text;
  Pubkey vault0;
  Pubkey vault1;
  Keypair lp_mint;
  std::string lp_text;
};

Result<WizardPlan> plan_pool(const RpcClient& client, const Config& config, const Answers& a) {
  auto pool = derive_pool_pda(config.program_id, a.token0.mint);
  if (!pool) {
    stderr_write("Error: Failed to derive pool PDA.\n");
    return fail(Error::InvalidArgument);
  }
  std::string pool_text = to_base58(pool->address);
  auto existing = rpc_get_account_info_default(client, pool->address);
  if (auto reachable = stop_unless_reachable(existing); !reachable) return fail(reachable.error());
  if (existing && existing->has_value() && !(*existing)->data.empty()) {
    print_error_pool_already_exists(pool_text);
    eprint("Use 'vmr pool show {}' to inspect it.\n", pool_text);
    return fail(Error::InvalidArgument);
  }
  auto vault0 = derive_pool_vault(pool->address, a.token0.mint);
  if (!vault0) {
    stderr_write("Error: Failed to derive vault0 ATA.\n");
    return fail(Error::InvalidArgument);
  }
  auto vault1 = derive_pool_vault(pool->address, a.token1.mint);
  if (!vault1) {
    stderr_write("Error: Failed to derive vault1 ATA.\n");
    return fail(Error::InvalidArgument);
  }
  auto lp_mint = fresh_keypair(client.seams);
  if (!lp_mint) return fail(lp_mint.error());
  std::string lp_text = to_base58(lp_mint->public_key);
  return WizardPlan{*pool, std::move(pool_text), *vault0, *vault1, *lp_mint, std::move(lp_text)};
}

// Step 3, the optional first deposit. Its failure leaves a created pool, so the user is told the
// command that finishes the job by hand.
CommandResult send_initial_liquidity(const RpcClient& client, const Pubkey& program,
                                     const Signer& payer, const Answers& a,
                                     const WizardPlan& plan) {
  stderr_write("[3/3] Adding initial liquidity...\n");
  auto user0 = derive_ata(payer.pubkey, a.token0.mint, kTokenProgramId);
  if (!user0) {
    stderr_write("Error: Failed to derive user ATA for token0.\n");
    return fail(Error::InvalidArgument);
  }
  auto user1 = derive_ata(payer.pubkey, a.token1.mint, kTokenProgramId);
  if (!user1) {
    stderr_write("Error: Failed to derive user ATA for token1.\n");
    return fail(Error::InvalidArgument);
  }
  const Pubkey& lp_mint = plan.lp_mint.public_key;
  auto user_lp = derive_ata(payer.pubkey, lp_mint, kTokenProgramId);
  if (!user_lp) {
    stderr_write("Error: Failed to derive user LP ATA.\n");
    return fail(Error::InvalidArgument);
  }
  Instruction deposit[2];
  build_ata_create_idempotent_ix(deposit[0], payer.pubkey, payer.pubkey, lp_mint, kTokenProgramId);
  build_add_liquidity_ix(deposit[1], program, plan.pool.address, plan.vault0, plan.vault1, lp_mint,
                         *user0, *user1, *user_lp, payer.pubkey, kTokenProgramId,
                         a.liquidity->first, a.liquidity->second, 0);
  const Signer payer_only[] = {payer};
  SendResult sent = send_and_confirm(client, deposit, payer.pubkey, payer_only,
                                     creation_send_options(kLiquidityUnits));
  if (sent.tag == SendResult::Tag::failed) {
    print_step_failed(sent);
    eprint("Pool was created. Add liquidity manually:\n  vmr pool add-liq {} {} {}\n",
           plan.pool_text, a.liquidity->first, a.liquidity->second);
    return fail(send_result_to_error(sent).value_or(Error::TransactionFailed));
  }
  if (sent_and_confirmed(sent)) {
    print_step_ok(sent);
  } else {
    print_step_unconfirmed(sent);
  }
  return {};
}

// The sends, in three transactions because one would not hold them all: the accounts, then the
// pool with its vaults, then the deposit. Each step reports before the next one starts.
CommandResult send_wizard_steps(const RpcClient& client, const Config& config, const Signer& payer,
                                const Answers& a, const WizardPlan& plan) {
  const Pubkey& mint0 = a.token0.mint;
  const Pubkey& mint1 = a.token1.mint;
  eprint("\n=== Creating Pool ===\n\n  Pool:    {}\n  LP Mint: {}\n  Network: {}\n\n",
         plan.pool_text, plan.lp_text, config.network);

  // Step 1. The vaults are created idempotently, so that a run that stopped after this step can
  // be repeated for the same pair.
  stderr_write("[1/3] Setting up accounts (LP mint + vaults)...\n");
  SendResult step1 =
      send_pool_account_setup(client, payer, plan.lp_mint, plan.pool.address, mint0, mint1);
  if (auto r = report_required_step(step1, true); !r) return r;

  stderr_write("[2/3] Creating pool + initializing vaults...\n");
  const Pubkey& program = config.program_id;
  Instruction create[4];
  build_create_pool_ix(create[0], program, plan.pool.address, mint0, mint1, payer.pubkey,
                       kSystemProgramId, a.amp, plan.pool.bump);
  build_pool_init_ixs(std::span(create).subspan<1, 3>(), program, plan.pool.address, plan.vault0,
                      plan.vault1, plan.lp_mint.public_key, payer.pubkey);
  const Signer payer_only[] = {payer};
  SendResult step2 =
      send_and_confirm(client, create, payer.pubkey, payer_only, creation_send_options());
  if (auto r = report_required_step(step2, false); !r) return r;

  if (a.liquidity) {
    if (auto r = send_initial_liquidity(client, program, payer, a, plan); !r) return r;
  } else {
    stderr_write("[3/3] Skipping liquidity (add later with 'vmr pool add-liq').\n");
  }

  eprint(
      "\n=== POOL CREATED ===\n\n  Pool address: {}\n  LP mint:      {}\n  Token 0:      {} ({})\n"
      "  Token 1:      {} ({})\n\n",
      plan.pool_text, plan.lp_text, a.token0.symbol, to_base58(mint0), a.token1.symbol,
      to_base58(mint1));
  print_next_steps(next_steps_with(kNextStepsPoolCreated, kSlotPool, plan.pool_text));
  return {};
}

}  // namespace

// Words, then the questions and their preview, then the plan of addresses, then the sends: the
// questions come before the key pair is loaded, so a user can explore the wizard without one.
CommandResult pool_create_wizard(const Context& ctx, Args words) {
  auto flags = wizard_words(words);
  if (!flags) return fail(flags.error());
  if (!*flags) return {};

  stderr_write("\n=== Velmor Pool Creation Wizard ===\n\n");
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  stderr_write(
      "This wizard will guide you through creating a new liquidity pool.\nPress Ctrl+C to abort "
      "at any time.\n\n");
  const RpcClient client = ctx.rpc_client(*config);
  auto answers = ask_everything(client);
  if (!answers) return fail(answers.error());
  if (!confirm_answers(*answers)) return {};

  auto keypair = load_signer(**flags, *config, kWizardSignerWording);
  if (!keypair) return fail(keypair.error());
  const Signer payer{*keypair, keypair->public_key};
  auto plan = plan_pool(client, *config, *answers);
  if (!plan) return fail(plan.error());
  return send_wizard_steps(client, *config, payer, *answers, *plan);
}

}  // namespace vmr

#include "trading/strategy/exec.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/console.hpp"
#include "core/context.hpp"
#include "core/curl_request.hpp"
#include "core/hex.hpp"
#include "core/instruction.hpp"
#include "core/json_util.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/send_session.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "trading/strategy/disassembler.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/ix_data.hpp"
#include "trading/strategy/opcodes.hpp"
#include "trading/strategy/pool_slots.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/strategy/printers.hpp"
#include "trading/strategy/registry.hpp"

namespace vmr {
namespace {

constexpr SignerWording kExecSignerWording{
    .no_keypair = "Error: No keypair specified. Use --keypair or VELMOR_KEYPAIR.\n",
    .load_failed = "Failed to load keypair from: {path}\n",
    .load_failed_result = Error::FileNotFound,
    .print_wallet = false,
};

// What exec reads of its words. The option parser shared with `sim` and `run` passes over words
// it does not know; exec signs, so such a word stops it instead.
constexpr OptionSpec kExecAmountOption{"--amount", OptionKind::Value, "-a"};
constexpr OptionSpec kExecOptions[] = {
    {"--preset", OptionKind::Value, "-p"},
    {"--pool", OptionKind::Value},
    kExecAmountOption,
    {"--min-out", OptionKind::Value},
    {"--strategy", OptionKind::Value},
    {"--allow-partial", OptionKind::Flag},
    {"--allow-engine-mismatch", OptionKind::Flag},
    kPriorityFeeOption,
    kDryRunOption,
    kKeypairOrKOption,
};
constexpr SendingCommand kExecCommand{"vmr strategy exec"};

// Directions are read from the first SWAP instructions, at most this many.
constexpr size_t kDirectionSwaps = 8;
// Accounts besides three per pool: both token accounts, the user and the Token program.
constexpr size_t kFixedAccounts = 4;
constexpr uint32_t kMinComputeBudget = 50'000;

// The (slot, dir) of the first SWAP instructions of kind 0 whose operands lie within the code.
struct SwapDirection {
  uint8_t slot;
  uint8_t dir;
};

std::vector<SwapDirection> swap_directions(const StrategyProgram& program) {
  std::vector<SwapDirection> out;
  const uint64_t len = std::min<uint64_t>(program.len, kStrategyCodeCapacity);
  uint64_t at = 0;
  while (at < len && out.size() < kDirectionSwaps) {
    const uint64_t start = at;
    strategy_op_length(program.code, len, at);
    if (program.code[start] == kOpSwap && start + 4 <= len && program.code[start + 1] == 0) {
      out.push_back({program.code[start + 3], program.code[start + 2]});
    }
    if (at <= start) break;
  }
  return out;
}

uint8_t direction_of(std::span<const SwapDirection> swaps, size_t pool_index) {
  for (const SwapDirection& swap : swaps) {
    if (swap.slot == 3 * pool_index) return swap.dir;
  }
  return 0;
}

// Pool k of the fetched list takes account positions 3k..3k+2 and interpreter slot 3 x its
// place in `--pool`: the two agree only while every entry before it loaded as a pool. Refuses
// (InvalidArgument, naming the entry) when an entry that did not load as a pool stands before one,
// or when the pools need more accounts than one instruction holds.
CommandResult check_account_positions(std::span<const FetchedPool> fetched,
                                      std::span<const std::string_view> pool_texts) {
  for (size_t k = 0; k < fetched.size(); ++k) {
    if (fetched[k].position == k) continue;
    // Positions only grow, and pools 0..k-1 stand at their own: entry k did not load as a pool.
    eprint(
        "Error: --pool {} is not a pool of this program but stands before one; the pools after "
        "it would be sent at other account positions than were simulated. List this program's "
        "pools first.\n",
        pool_texts[k]);
    return fail(Error::InvalidArgument);
  }
  const size_t needed = 3 * fetched.size() + kFixedAccounts;
  if (needed > kMaxInstructionAccounts) {
    eprint("Error: {} pools need {} accounts; one instruction holds at most {}.\n", fetched.size(),
           needed, kMaxInstructionAccounts);
    return fail(Error::InvalidArgument);
  }
  return {};
}

// The user's strategy account, when one of at least kStrategyAccountMinSize bytes exists.
std::optional<Pubkey> find_strategy_account(const SendSession& session) {
  auto pda = strategy_registry_address(session.program_id(), session.signer.public_key);
  if (!pda) return std::nullopt;
  auto read = rpc_get_account_info(session.client, pda->address, "confirmed");
  if (!read || !*read || (*read)->data.size() < kStrategyAccountMinSize) return std::nullopt;
  return pda->address;
}

// The service's answer: the text of its "output" when the reply says it succeeded and that text
// is a decimal number.
std::optional<std::string> simulator_output(std::string_view reply) {
  if (reply.find("\"success\": true") == std::string_view::npos &&
      reply.find("\"success\":true") == std::string_view::npos) {
    return std::nullopt;
  }
  constexpr std::string_view kKey = "\"output\"";
  const size_t key = reply.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  const size_t open = reply.find('"', key + kKey.size());
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = reply.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view text = reply.substr(open + 1, close - open - 1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::string(text);
}

void print_cross_check_skipped(uint8_t n_ops) {
  eprint(
      "  NOTE: chain cross-check skipped ({} ops). rtquote cannot model balance\n"
      "        changes between ops — only rtexec does — so it is not a valid\n"
      "        oracle for a multi-op strategy. The local simulation models rtexec.\n",
      n_ops);
}

CommandResult fail_partial() {
  stderr_write(
      "  ABORT: pre-flight was PARTIAL — some ops were not simulated.\n"
      "         Those ops would execute on-chain unverified, and --min-out\n"
      "         would be checked against an output that is not the strategy's.\n"
      "         Re-run with --allow-partial if that is genuinely intended.\n");
  return fail(Error::PartialSimulation);
}

bool confirmed_on_stdin() {
  print_text("\nSend this transaction? [y/N] ");
  std::array<char, 8> buffer;
  const auto answer = read_stdin_line(buffer);
  return answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
}

// What the words of an exec ask for. Views into the words.
struct ExecWords {
  StrategyOptions options;
  StrategyPreset preset;
  std::optional<std::string_view> keypair;
};

// The words: the options (a request for help ends here, a success), then a preset, an explicit
// amount and enough pools. Nothing is read before they are judged.
std::expected<ExecWords, CommandResult> exec_words(Args words) {
  const auto stop = [](Error e) { return std::unexpected(CommandResult(fail(e))); };
  auto parsed = strategy_parse_options(words);
  if (auto refused = strategy_options_refusal(parsed)) return std::unexpected(*refused);
  auto scanned = scan_send_options(words, 0, kExecOptions, kExecCommand);
  if (!scanned) return stop(scanned.error());
  const StrategyOptions& o = *parsed;
  if (!o.preset) {
    print_preset_required();
    return stop(Error::InvalidArgument);
  }
  // A run on chain spends what it is given: no default amount stands in for a forgotten one.
  if (!scanned->has(kExecAmountOption.name)) {
    stderr_write("Error: --amount <n> required for exec (no default to prevent accidents).\n");
    return stop(Error::InvalidArgument);
  }
  if (o.pool_count == 0) {
    stderr_write("Error: --pool <addr> required (at least one).\n");
    return stop(Error::InvalidArgument);
  }
  const auto preset = find_preset(*o.preset);
  if (!preset) {
    print_unknown_preset(*o.preset);
    return stop(Error::InvalidArgument);
  }
  if (o.pool_count < preset->pools_needed) {
    eprint("Error: preset '{}' requires {} pool(s), got {}.\n", preset->name, preset->pools_needed,
           o.pool_count);
    return stop(Error::InvalidArgument);
  }
  return ExecWords{o, *preset, scanned->value(kKeypairOrKOption.name)};
}

// The instruction's accounts, in the order the interpreter modelled them: three per pool (the
// pool, then its vaults in the direction its first SWAP takes), the user's source and destination
// token accounts, the strategy account when there is one, the user and the Token program.
Result<Instruction> exec_accounts(const SendSession& session, const ExecWords& w,
                                  const StrategyProgram& program,
                                  std::span<const FetchedPool> fetched) {
  const std::vector<SwapDirection> swaps = swap_directions(program);
  Instruction ix;
  ix.reset(session.program_id());
  const auto add = [&ix](const AccountMeta& meta) { return ix.add_account(meta); };
  Pubkey source_mint{};
  Pubkey dest_mint{};
  for (size_t k = 0; k < fetched.size(); ++k) {
    const PoolAccount& pool = fetched[k].pool;
    const uint8_t dir = direction_of(swaps, k);
    const bool forward = dir == 0;
    if (!add(AccountMeta::writable(fetched[k].address)) ||
        !add(AccountMeta::writable(forward ? pool.vault0 : pool.vault1)) ||
        !add(AccountMeta::writable(forward ? pool.vault1 : pool.vault0))) {
      return fail(Error::TooManyInstructionAccounts);
    }
    eprint("  accounts[{}..{}]: pool + vault_in + vault_out (dir={})\n", 3 * k, 3 * k + 2, dir);
    // The route starts at the first pool's input and ends at the last pool's output.
    if (k == 0) source_mint = forward ? pool.mint0 : pool.mint1;
    dest_mint = forward ? pool.mint1 : pool.mint0;
  }
  const Pubkey& user = session.signer.public_key;
  if (!fetched.empty()) {
    auto source_ata = derive_ata(user, source_mint, kTokenProgramId);
    if (!source_ata) {
      stderr_write("Error: failed to derive source ATA.\n");
      return fail(Error::PdaDerivationFailed);
    }
    auto dest_ata = derive_ata(user, dest_mint, kTokenProgramId);
    if (!dest_ata) {
      stderr_write("Error: failed to derive dest ATA.\n");
      return fail(Error::PdaDerivationFailed);
    }
    if (!add(AccountMeta::writable(*source_ata)) || !add(AccountMeta::writable(*dest_ata))) {
      return fail(Error::TooManyInstructionAccounts);
    }
    stderr_write("  user_src ATA + user_dst ATA appended\n");
  }
  // The program books the run's outcome on the strategy account it is given, so the user's own
  // is attached when it exists.
  if (w.options.strategy_pda) {
    auto strategy = pubkey_from_base58(*w.options.strategy_pda);
    if (!strategy) {
      eprint("Error: invalid strategy PDA address: {}\n",
             shown_address_word(*w.options.strategy_pda));
      return fail(Error::InvalidArgument);
    }
    if (!add(AccountMeta::writable(*strategy))) return fail(Error::TooManyInstructionAccounts);
    stderr_write("  strategy PDA appended for reputation tracking\n");
  } else if (const auto strategy = find_strategy_account(session)) {
    if (!add(AccountMeta::writable(*strategy))) return fail(Error::TooManyInstructionAccounts);
    eprint("  auto-attached strategy PDA: {}\n", to_base58(*strategy));
  }
  if (!add(AccountMeta::writable_signer(user)) || !add(AccountMeta::readonly(kTokenProgramId))) {
    return fail(Error::TooManyInstructionAccounts);
  }
  return ix;
}

// The pre-flight: the program simulated on the pools as read, refused when it fails, when it was
// only partly simulated (unless --allow-partial), when it gives less than --min-out, or when the
// chain's simulator disagrees. Gives the compute budget to ask for.
Result<uint32_t> exec_preflight(const Context& ctx, VmState& state, const StrategyProgram& program,
                                const StrategyOptions& o) {
  state.clock = ctx.now_unix_seconds();
  state.slot_height = 0;
  stderr_write("\nPre-flight simulation...\n");
  const VmResult result = strategy_simulate(state, program);
  if (result.failed) {
    std::array<char, kVmErrorTextSize> text;
    eprint("  Simulation FAILED: {}\n  ABORT: strategy would fail on-chain.\n",
           format_vm_error(result.error, text));
    return fail(Error::SimulationFailed);
  }
  const VmSuccess& sim = result.success;
  eprint("  Simulated output: {}\n  CU estimate: ~{}\n", sim.output, sim.cu_total);
  if (sim.partial != 0) {
    if (!o.allow_partial) return fail(fail_partial().error());
    stderr_write("  WARNING: partial simulation — proceeding under --allow-partial\n");
  }
  if (o.min_out != 0 && sim.output < o.min_out) {
    eprint("  ABORT: simulated output {} < min_out {}\n", sim.output, o.min_out);
    return fail(Error::SlippageExceeded);
  }
  // Twice the modelled units: the chain's count differs from the model's, and a run that stops
  // for lack of units fails after paying its fee.
  const uint32_t budget = std::max(kMinComputeBudget, 2 * sim.cu_total);
  // A partial run is not what the chain would compute; its output is no basis for a comparison.
  if (sim.partial == 0) {
    if (auto agreed = strategy_chain_cross_check(ctx.settings(), program, o, sim.output); !agreed) {
      return fail(agreed.error());
    }
  }
  return budget;
}

// The summary, then nothing more under --dry-run; else the answer on standard input decides.
CommandResult exec_send(const SendSession& session, const Instruction& ix, uint32_t budget,
                        bool dry_run) {
  eprint(
      "\nTransaction summary:\n"
      "  Accounts:   {}\n"
      "  IX data:    {} bytes\n"
      "  CU budget:  {}\n"
      "  Network:    {}\n",
      ix.account_count, ix.data_len, budget, session.config.network);
  if (dry_run) {
    stderr_write("\n--dry-run: simulation passed, TX not sent.\n");
    return {};
  }
  if (!confirmed_on_stdin()) {
    stderr_write("Cancelled.\n");
    return {};
  }
  stderr_write("Sending transaction...\n");
  return send_and_report(session, std::span(&ix, 1), budget);
}

}  // namespace

CommandResult strategy_chain_cross_check(const Settings& settings, const StrategyProgram& program,
                                         const StrategyOptions& options, uint64_t local_output) {
  if (program.n_ops != 1) {
    print_cross_check_skipped(program.n_ops);
    return {};
  }
  std::string body = "{\"bytecode\":\"";
  body += hex_encode(
      std::span(program.code.data(), std::min<size_t>(program.len, program.code.size())));
  body += "\",\"amount\":" + std::to_string(options.amount) + ",\"n_ops\":1,\"pools\":[";
  const auto pools = options.pool_texts();
  for (size_t i = 0; i < pools.size(); ++i) {
    if (i > 0) body += ',';
    // A pool text that is no address reaches here too; escaped, it cannot reshape the request.
    body += '"';
    json_write_escaped(body, pools[i]);
    body += '"';
  }
  body += "]}";
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = settings.service_address(kServiceStrategySimulatePath);
  request.headers = {"Content-Type: application/json"};
  request.body = std::move(body);
  request.total_timeout_ms = kStrategyCrossCheckTimeoutMs;
  request.max_reply = kStrategyCrossCheckReplyMax;
  auto reply = curl_request(request);
  const std::optional<std::string> chain =
      reply ? simulator_output(reply->body) : std::optional<std::string>();
  if (!chain) {
    stderr_write("  NOTE: chain cross-check unavailable — signing on the local simulation alone\n");
    return {};
  }
  const auto chain_value = parse_decimal<uint64_t>(*chain);
  if (chain_value && *chain_value == local_output) {
    eprint("  Chain agrees: {}\n", local_output);
    return {};
  }
  eprint(
      "  ENGINES DISAGREE:\n"
      "         local simulator: {}\n"
      "         chain simulator: {}\n",
      local_output, sanitize_outside_line(*chain));
  if (!options.allow_engine_mismatch) {
    stderr_write(
        "         ABORT: the prediction is not what the chain will produce, and\n"
        "         --min-out is checked against the prediction. Known cause for\n"
        "         multi-op strategies reusing one pool: rtquote is read-only\n"
        "         on-chain and cannot update balances between ops, while the\n"
        "         local simulator does. Re-run with --allow-engine-mismatch if\n"
        "         you know which number applies to your strategy.\n");
    return fail(Error::EngineDisagreement);
  }
  stderr_write("         WARNING: proceeding under --allow-engine-mismatch\n");
  return {};
}

CommandResult strategy_check_exec_words(Args words, std::string_view command) {
  auto scanned = scan_send_options(words, 0, kExecOptions, {command});
  if (!scanned) return fail(scanned.error());
  return {};
}

// Words, then the program and its trace, the session, the pools read and the accounts built, the
// pre-flight, the data, then the summary and the send. Nothing is signed that was not simulated.
CommandResult strategy_sim_exec(const Context& ctx, Args words) {
  const auto w = exec_words(words);
  if (!w) return w.error();
  const StrategyOptions& o = w->options;
  const StrategyProgram program = preset_program(w->preset, o.amount, o.min_out, 1);
  eprint("Strategy: {} (exec mode)\n", w->preset.name);
  print_strategy_input(program.total_in, program.min_out);
  strategy_print_trace(program);

  const SendFlags flags{.keypair_path = w->keypair, .priority_fee = o.priority_fee};
  auto session = open_send_session(ctx, flags, kExecSignerWording);
  if (!session) return fail(session.error());

  eprint("Fetching {} pool(s)...\n", o.pool_count);
  VmState state;
  vm_reset_state(state, o.amount);
  std::vector<FetchedPool> fetched;
  // Every pool given loaded, and still too few: the preset needs more than were named.
  Error left_out = Error::InvalidArgument;
  const uint8_t loaded = strategy_fetch_pools(session->client, session->program_id(), state,
                                              o.pool_texts(), fetched, &left_out);
  if (loaded < w->preset.pools_needed) {
    eprint("Error: could only fetch {}/{} pools.\n", loaded, w->preset.pools_needed);
    return fail(left_out);
  }
  if (auto checked = check_account_positions(fetched, o.pool_texts()); !checked) return checked;
  // Nor is a pool named but not loaded (it has said why) left out of what is signed.
  if (loaded < o.pool_count) {
    eprint("Error: could only fetch {}/{} pools.\n", loaded, o.pool_count);
    return fail(left_out);
  }
  auto ix = exec_accounts(*session, *w, program, fetched);
  if (!ix) return fail(ix.error());

  const auto budget = exec_preflight(ctx, state, program, o);
  if (!budget) return fail(budget.error());
  const auto data = build_strategy_ix_data(program);
  if (!data) {
    stderr_write("Error: strategy bytecode too large.\n");
    return fail(Error::BytecodeTooLarge);
  }
  if (!ix->add_data(data->data())) return fail(Error::InstructionDataTooLong);
  return exec_send(*session, *ix, *budget, o.dry_run);
}

}  // namespace vmr

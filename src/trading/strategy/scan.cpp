/*
 * Searches the program's pools for profitable flash-loan cycles and can send the best one.
 * strategy_scan reads the options, fetches the pool list, turns each pool into a PoolSlotSpec, and
 * hands both lists to the route search. The ranked routes are printed and, with --exec-best, the
 * first one goes to exec_best, which rebuilds it as a program, rereads its pools, asks the user
 * and sends. Routes name their pools by index into the fetched list, so that list must stay
 * unchanged and travel with them from the search to the sending.
 */
#include "trading/strategy/scan.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/args.hpp"
#include "core/console.hpp"
#include "core/discovery.hpp"
#include "core/instruction.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/send_session.hpp"
#include "core/well_known.hpp"
#include "pool/pool_read.hpp"
#include "trading/strategy/disassembler.hpp"
#include "trading/strategy/emitters.hpp"
#include "trading/strategy/ix_data.hpp"
#include "trading/strategy/route_search.hpp"

namespace vmr {
namespace {

// Both option tables hold this entry, and strategy_scan and kExecBestScanOptions must agree on its
// name, since that name decides which table applies.
constexpr OptionSpec kExecBestOption{"--exec-best", OptionKind::Flag};
constexpr OptionSpec kScanOptions[] = {
    {"--amount", OptionKind::Value, "-a"},
    {"--min-profit", OptionKind::Value},
    {"--threads", OptionKind::Value},
    kExecBestOption,
    kKeypairOrKOption,
};
// With --exec-best the scan signs and sends: its numbers are taken as typed or refused by name,
// and a word it does not know stops it, before anything is read.
constexpr OptionSpec kExecBestScanOptions[] = {
    {"--amount", OptionKind::StrictNumber, "-a"},
    {"--min-profit", OptionKind::StrictNumber},
    {"--threads", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>},
    kExecBestOption,
    kKeypairOrKOption,
};

// Handed to open_send_session by exec_best, which adds no message of its own when the session
// fails to open.
constexpr SignerWording kScanSignerWording{
    .no_keypair = "Error: No keypair. Set VELMOR_KEYPAIR.\n",
    .load_failed = "Failed to load keypair.\n",
    .load_failed_result = Error::CommandFailed,
};

// A route holds indices, not addresses, so pools must be the list the search ran on. Only the
// first route.hops entries of route.pools and route.dirs are read.
void print_ranking(std::span<const ScanRoute> ranked, std::span<const PoolListEntry> pools) {
  for (size_t k = 0; k < ranked.size(); ++k) {
    const ScanRoute& route = ranked[k];
    std::string text = fmt::format("  #{}: profit={} ({}-hop)\n", k + 1, route.value, route.hops);
    for (size_t j = 0; j < route.hops; ++j) {
      fmt::format_to(std::back_inserter(text), "    hop {}: {} dir={}\n", j + 1,
                     to_base58(pools[route.pools[j]].address), route.dirs[j]);
    }
    text += '\n';
    // Each route goes out as one write, so its hop lines stay together with its heading.
    stderr_write(text);
  }
}

// The strategy program that --exec-best sends: the route's own, executed, with the output
// checked against half the simulated value.
StrategyProgram exec_program(const ScanRoute& route, uint64_t amount) {
  StrategyProgram program = arb_route_program(route, amount);
  // Integer division rounds down: a simulated value of 5001 gives a minimum of 2500, and a value
  // of 1 gives 0. It is set before emit_assert_gt receives the program.
  program.min_out = route.value / 2;
  program.exec = 1;
  emit_assert_gt(program);
  return program;
}

// Only the first character counts, so "yes" confirms as "y" does. An empty line, a failed read or
// a leading space declines.
bool exec_best_confirmed() {
  print_text("Send this transaction? [y/N] ");
  std::array<char, 8> buffer;
  const auto answer = read_stdin_line(buffer);
  return answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
}

// Every step that can fail comes before the question, so the user is asked only about an
// instruction that is fully built. Accounts go in as three per hop followed by four shared ones:
// 10 for a 2-hop route, 13 for a 3-hop route.
CommandResult exec_best(const Context& ctx, const ScannedOptions& scanned, const ScanRoute& route,
                        std::span<const PoolListEntry> pools, uint64_t amount) {
  eprint("\n--exec-best: executing top route (profit={}, {}-hop)...\n", route.value, route.hops);
  const StrategyProgram program = exec_program(route, amount);
  strategy_print_trace(program);

  if (!ctx.config()) {
    stderr_write("Failed to load config.\n");
    return fail(Error::CommandFailed);
  }
  const SendFlags flags{.keypair_path = scanned.value(kKeypairOrKOption.name)};
  auto session = open_send_session(ctx, flags, kScanSignerWording);
  if (!session) return fail(Error::CommandFailed);

  Instruction ix;
  ix.reset(session->program_id());
  Pubkey source_mint{};
  Pubkey dest_mint{};
  for (size_t j = 0; j < route.hops; ++j) {
    // The hop's pool as it is now; the slots of the instruction must be the pools simulated.
    const Pubkey& address = pools[route.pools[j]].address;
    auto pool = read_pool(session->client, session->program_id(), address, to_base58(address),
                          kPlainPoolRead);
    if (!pool) {
      eprint("Error: hop {} cannot be read; nothing was sent.\n", j + 1);
      return fail(Error::CommandFailed);
    }
    // Direction 0 pays in mint0 and takes out mint1, so vault0 is listed before vault1. Any other
    // value swaps both the vaults and the mints, keeping the paying-in side first.
    const bool forward = route.dirs[j] == 0;
    const std::array metas = {AccountMeta::writable(address),
                              AccountMeta::writable(forward ? pool->vault0 : pool->vault1),
                              AccountMeta::writable(forward ? pool->vault1 : pool->vault0)};
    if (!ix.add_accounts(metas)) return fail(Error::TooManyInstructionAccounts);
    // The source mint is fixed by the first hop, while the destination mint is overwritten on each
    // pass and ends as what the last hop pays out. For a closed cycle the two are equal.
    if (j == 0) source_mint = forward ? pool->mint0 : pool->mint1;
    dest_mint = forward ? pool->mint1 : pool->mint0;
  }
  const Pubkey& user = session->signer.public_key;
  auto source_ata = derive_ata(user, source_mint, kTokenProgramId);
  if (!source_ata) {
    stderr_write("Failed to derive source ATA.\n");
    return fail(Error::CommandFailed);
  }
  auto dest_ata = derive_ata(user, dest_mint, kTokenProgramId);
  if (!dest_ata) {
    stderr_write("Failed to derive dest ATA.\n");
    return fail(Error::CommandFailed);
  }
  // These follow the hop triples in a fixed order: source, destination, signer, token program. The
  // token program is the one both ATAs were derived with.
  const std::array tail = {AccountMeta::writable(*source_ata), AccountMeta::writable(*dest_ata),
                           AccountMeta::writable_signer(user),
                           AccountMeta::readonly(kTokenProgramId)};
  if (!ix.add_accounts(tail)) return fail(Error::TooManyInstructionAccounts);

  const auto data = build_strategy_ix_data(program);
  if (!data) {
    stderr_write("Strategy too large.\n");
    return {};
  }
  if (!ix.add_data(data->data())) return fail(Error::InstructionDataTooLong);
  eprint("\nAccounts: {}, IX: {} bytes, Network: {}\n", ix.account_count, ix.data_len,
         session->config.network);
  // Declining is a normal end of the command, so it returns success and nothing is sent.
  if (!exec_best_confirmed()) {
    stderr_write("Cancelled.\n");
    return {};
  }
  stderr_write("Sending...\n");
  return send_and_report(*session, std::span(&ix, 1), kScanExecComputeUnits);
}

}  // namespace

PoolSlotSpec scan_pool_slot_spec(const PoolAccount& pool) {
  PoolSlotSpec spec = pool_slot_spec(pool);
  // The explicit uint64_t makes the comparison 64-bit, so a high of 5000000000 becomes 4294967295
  // instead of wrapping.
  spec.high = std::min<uint64_t>(spec.high, std::numeric_limits<uint32_t>::max());
  spec.paused = 0;
  return spec;
}

uint8_t scan_thread_count(std::optional<uint8_t> asked) {
  if (!asked) return kScanDefaultThreads;
  // std::clamp needs its lower bound not to exceed the upper, so kScanMaxThreads must stay at
  // least 1.
  return std::clamp<uint8_t>(*asked, 1, kScanMaxThreads);
}

CommandResult strategy_scan(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kScanOptions);
  if (!scanned) return fail(scanned.error());
  // The first pass serves to find --exec-best among the words. When it is there, the same words
  // are read again with the strict table and that result replaces the first. So --threads 300
  // falls back to 4 in a plain scan but is refused with --exec-best.
  if (scanned->has(kExecBestOption.name)) {
    scanned = scan_send_options(words, 0, kExecBestScanOptions, {"vmr strategy scan"});
    if (!scanned) return fail(scanned.error());
  }
  const uint64_t amount = scanned->number_or("--amount", kScanDefaultAmount);
  const uint64_t min_profit = scanned->number_or("--min-profit", 0);
  const uint8_t threads = scan_thread_count(scanned->number_as<uint8_t>("--threads"));

  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  eprint("Scanning for arb opportunities...\n  Network: {}\n  Amount:  {}\n  Threads: {}\n\n",
         config->network, amount, threads);

  auto pools = fetch_all_pools(ctx.rpc_client(*config), config->program_id, PoolTypeFilter::All);
  if (!pools) {
    stderr_write("Failed to fetch pools.\n");
    return fail(Error::NetworkError);
  }
  const uint64_t n = pools->size();
  eprint("Found {} pools.\n", n);

  std::vector<PoolSlotSpec> specs;
  specs.reserve(pools->size());
  // Specs are appended in list order, so specs[i] always describes the pool at index i, which is
  // what lets one index serve both lists.
  for (const PoolListEntry& entry : *pools) specs.push_back(scan_pool_slot_spec(entry.pool));
  auto mints = std::make_unique<MintTable>();
  build_mint_table(*mints, *pools);

  // Rough sizes of the search as the user sees them; only cycles whose mints chain are run.
  const uint64_t two_hop_estimate = n == 0 ? 0 : (n * (n - 1)) & ~uint64_t{1};
  eprint("Testing: ~{} 2-hop + ~{} 3-hop routes ({} threads)...\n\n", two_hop_estimate,
         std::min<uint64_t>(n * n, 100'000), threads);
  auto list = std::make_unique<RouteList>();
  run_route_scan(*pools, specs, amount, min_profit, threads, *list);
  const std::vector<ScanRoute> ranked = rank_routes(*list);
  print_ranking(ranked, *pools);
  eprint("Tested {} routes, found {} profitable.\n", list->tested, ranked.size());

  // The empty check must come before ranked.front(), which is undefined on an empty vector.
  // Finding no route is still a success.
  if (!scanned->has(kExecBestOption.name) || ranked.empty()) return {};
  return exec_best(ctx, *scanned, ranked.front(), *pools, amount);
}

}  // namespace vmr

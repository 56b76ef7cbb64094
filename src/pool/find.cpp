/*
 * Looks up a pair's pool by deriving the address with each mint as token0 in turn, reading the
 * account there and checking its stored mints against the pair. The first match is printed and
 * ends the search, so a pool under the second ordering goes unreported when the first has one. A
 * network failure aborts with an error, while finding nothing is a normal result.
 */
#include "pool/find.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "core/accounts/pool_account.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/saturating.hpp"
#include "pool/mint_pair.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr std::string_view kFindUsage = "Usage: vmr pool find <mint0> <mint1>\n";

struct FoundPool {
  Pubkey address;
  PoolAccount pool;
};

void print_found(const FoundPool& found) {
  const PoolAccount& pool = found.pool;
  const MintView mint0 = view_mint(pool.mint0);
  const MintView mint1 = view_mint(pool.mint1);
  // Saturates because the sum of two large u64 balances could wrap to a small total.
  const uint64_t tvl = saturating_add(pool.balance0, pool.balance1);
  print_text("=== POOL FOUND ===\n");
  eprint("Address:   {}\n", to_base58(found.address));
  // An amp of 1, which the wizard keeps for volatile pools, falls below this threshold.
  print_field("Type:", 11, pool.amp >= 2 ? "Stable" : "Volatile");
  eprint("Amp:       {}\n", pool.amp);
  eprint("Fee:       {} bps\n", pool.fee_bps);
  eprint("Balance 0: {:.6f} ({} raw)\n", human_amount(pool.balance0, mint0.decimals),
         pool.balance0);
  eprint("Balance 1: {:.6f} ({} raw)\n", human_amount(pool.balance1, mint1.decimals),
         pool.balance1);
  eprint("TVL:       {:.2f}\n", human_amount(tvl, mint0.decimals));
}

}  // namespace

CommandResult pool_find(const Context& ctx, Args words) {
  auto pair = read_mint_pair(words, kFindUsage);
  if (!pair) return fail(pair.error());
  const auto& [mint0, mint1, text0, text1] = *pair;
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  eprint("Searching for pool with tokens:\n  Mint 0: {}\n  Mint 1: {}\n\n", text0, text1);

  // The first given mint as token0 first. The address commits only to token0, so a pool found there
  // counts only when its other mint is the pair's other one.
  for (const auto& [token0, token1] :
       std::array<std::pair<Pubkey, Pubkey>, 2>{{{mint0, mint1}, {mint1, mint0}}}) {
    auto derived = derive_pool_pda(config->program_id, token0);
    if (!derived) return fail(derived.error());
    auto account =
        rpc_get_program_account(client, derived->address, config->program_id, std::nullopt);
    if (!account) {
      // Without the node the question stays open: "no pool" would be an answer it did not give.
      if (is_network_error(account.error())) {
        print_error_fetching_pool(account.error());
        return fail(account.error());
      }
      // Other read errors rule out this candidate only; a remaining ordering is still tried.
      continue;
    }
    if (!account->has_value()) continue;
    auto pool = parse_pool_account((*account)->data);
    // For the pair A, B, a pool of A and C sits at the address derived from A: its mint1 is not B,
    // so the loop moves on to the address derived from B.
    if (!pool || pool->mint0 != token0 || pool->mint1 != token1) continue;
    print_found(FoundPool{derived->address, *pool});
    return {};
  }
  print_text("No pool found for this token pair.\n");
  return {};
}

}  // namespace vmr

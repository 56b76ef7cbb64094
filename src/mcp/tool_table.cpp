#include "mcp/tool_table.hpp"

#include <array>

#include "mcp/tools_aifee.hpp"
#include "mcp/tools_cl.hpp"
#include "mcp/tools_farm.hpp"
#include "mcp/tools_flashroute.hpp"
#include "mcp/tools_general.hpp"
#include "mcp/tools_gov.hpp"
#include "mcp/tools_lottery.hpp"
#include "mcp/tools_migrate.hpp"
#include "mcp/tools_migrate_tx.hpp"
#include "mcp/tools_ml.hpp"
#include "mcp/tools_orderbook.hpp"
#include "mcp/tools_pool_admin.hpp"
#include "mcp/tools_pool_discovery.hpp"
#include "mcp/tools_pool_npool.hpp"
#include "mcp/tools_pool_reports.hpp"
#include "mcp/tools_pool_trading.hpp"
#include "mcp/tools_registry.hpp"
#include "mcp/tools_vpool.hpp"
#include "mcp/tools_vpool_tx.hpp"
#include "mcp/tools_wallet.hpp"

namespace vmr::mcp {

McpToolOutput tool_not_available(const McpEndpoint&, const Json*) {
  return std::string(kToolNotAvailableText);
}

namespace {

// Every tool in the order of the tool list document. A tool that is not built yet answers through
// tool_not_available; its schema already says what its handler will read. The schemas publish what
// the handlers read: names, kinds and required arguments.
constexpr McpTool kTools[] = {
    {"list_pools",
     "List Velmor AMM pools on Solana sorted by TVL. Returns pool addresses, token pairs, type "
     "(stable/volatile), fees, and balances.",
     R"({"type":"object","properties":{)"
     R"("limit":{"type":"integer")"
     R"~(,"description":"Max pools to return (default 10, max 50)")~"
     R"(,"default":10})"
     R"(}})",
     tool_list_pools},
    {"get_pool",
     "Get detailed information about a specific Velmor pool including balances, fees, "
     "amplification, LP supply, trade stats, and candle data.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58-encoded pool account address"})"
     R"(},"required":["address"]})",
     tool_get_pool},
    {"swap_quote",
     "Get a price quote for swapping tokens through a Velmor pool. Does NOT execute. Returns "
     "expected output, price, slippage, and price impact.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("direction":{"type":"string")"
     R"(,"description":"Swap direction: 0to1 sells token 0 for token 1, 1to0 the reverse")"
     R"(,"enum":["0to1","1to0"]},)"
     R"("amount":{"type":"integer")"
     R"~(,"description":"Input amount in raw token units (e.g. 1000000 = 1 USDC)"})~"
     R"(},"required":["pool","direction","amount"]})",
     tool_swap_quote},
    {"find_pool",
     "Find a pool by its two token mints. Searches both orderings (mint0/mint1 and mint1/mint0).",
     R"({"type":"object","properties":{)"
     R"("mint0":{"type":"string","description":"Base58 mint address of one token"},)"
     R"("mint1":{"type":"string","description":"Base58 mint address of the other token"})"
     R"(},"required":["mint0","mint1"]})",
     tool_find_pool},
    {"derive_pool_pda",
     "Derive the pool PDA address from a token mint. No RPC call needed — pure math.",
     R"({"type":"object","properties":{)"
     R"("mint0":{"type":"string")"
     R"(,"description":"Base58 mint address of the pool's first token"})"
     R"(},"required":["mint0"]})",
     tool_derive_pool_pda},
    {"get_pool_stats",
     "Get trading statistics for a pool: trade count, volume sum, price range, current amp, and "
     "volume tracking.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 pool address"})"
     R"(},"required":["address"]})",
     tool_get_pool_stats},
    {"get_pool_twap", "Get time-weighted average price from on-chain candle data.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 pool address"},)"
     R"("window":{"type":"string")"
     R"~(,"description":"TWAP window (default: hourly)")~"
     R"(,"enum":["hourly","daily"]})"
     R"(},"required":["address"]})",
     tool_get_pool_twap},
    {"get_pool_candles",
     "Get on-chain OHLCV candle data (24 hourly or 7 daily). Delta-encoded, read in circular "
     "buffer order.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 pool address"},)"
     R"("period":{"type":"string")"
     R"~(,"description":"Candle period (default: hourly)")~"
     R"(,"enum":["hourly","daily"]})"
     R"(},"required":["address"]})",
     tool_get_pool_candles},
    {"get_pool_circuit_breaker",
     "Get circuit breaker configuration and status from pool's bloom field.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 pool address"})"
     R"(},"required":["address"]})",
     tool_get_pool_circuit_breaker},
    {"get_pool_rate_limit",
     "Get rate limiting configuration from pool's bloom field. Shows max volume/swaps per epoch.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 pool address"})"
     R"(},"required":["address"]})",
     tool_get_pool_rate_limit},
    {"get_pool_oracle", "Get oracle (Pyth/Switchboard) configuration from pool's bloom field.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 pool address"})"
     R"(},"required":["address"]})",
     tool_get_pool_oracle},
    {"get_pool_authority", "Get pool authority and pending authority transfer info.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 pool address"})"
     R"(},"required":["address"]})",
     tool_get_pool_authority},
    {"list_npools", "List N-token pools (2-8 tokens per pool, 2048 byte accounts).",
     R"({"type":"object","properties":{)"
     R"("limit":{"type":"integer")"
     R"~(,"description":"Max pools to return (default 10)")~"
     R"(,"default":10})"
     R"(}})",
     tool_list_npools},
    {"get_npool", "Get detailed info about an N-token pool including all token balances.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 N-token pool address"})"
     R"(},"required":["address"]})",
     tool_get_npool},
    {"list_farms",
     "List Velmor liquidity farms with their reward token, total staked LP and reward rate.",
     R"({"type":"object","properties":{)"
     R"("limit":{"type":"integer")"
     R"~(,"description":"Max farms to return (default 10, max 50)")~"
     R"(,"default":10})"
     R"(}})",
     tool_list_farms},
    {"get_farm",
     "Get details of a Velmor farm: pool, reward mint, reward rate, total staked LP and its "
     "schedule.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 farm address"})"
     R"(},"required":["address"]})",
     tool_get_farm},
    {"get_farm_positions",
     "List a wallet's Velmor farm positions: staked LP, reward debt and lock status.",
     R"({"type":"object","properties":{)"
     R"("wallet":{"type":"string","description":"Base58 wallet address"})"
     R"(},"required":["wallet"]})",
     tool_get_farm_positions},
    {"list_vpools", "List Velmor virtual pool token launches with their bonding-curve progress.",
     R"({"type":"object","properties":{)"
     R"("limit":{"type":"integer")"
     R"~(,"description":"Max virtual pools to return (default 10, max 50)")~"
     R"(,"default":10})"
     R"(}})",
     tool_list_vpools},
    {"get_vpool",
     "Get one Velmor virtual pool slot: token name and symbol, bonding curve, SOL raised and "
     "graduation progress.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"})"
     R"(},"required":["slot"]})",
     tool_get_vpool},
    {"get_vpool_stats",
     "Get global Velmor virtual pool statistics: slots, active and graduated pools, fees and "
     "volume.",
     R"({"type":"object","properties":{})"
     R"(})",
     tool_get_vpool_stats},
    {"get_orderbook",
     "Get a Velmor limit order book: its pool, best bid and ask, and the active orders.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 order book address"})"
     R"(},"required":["address"]})",
     tool_get_orderbook},
    {"get_cl_pool",
     "Get a Velmor concentrated-liquidity pool: tick range, current tick, price, liquidity and fee "
     "growth.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 CL pool address"})"
     R"(},"required":["address"]})",
     tool_get_cl_pool},
    {"get_cl_position",
     "Get a Velmor concentrated-liquidity position: owner, tick range, liquidity and tokens owed.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 CL position address"})"
     R"(},"required":["address"]})",
     tool_get_cl_position},
    {"list_lotteries", "List Velmor LP-token lotteries with ticket price, tickets sold and status.",
     R"({"type":"object","properties":{)"
     R"("limit":{"type":"integer")"
     R"~(,"description":"Max lotteries to return (default 10, max 50)")~"
     R"(,"default":10})"
     R"(}})",
     tool_list_lotteries},
    {"get_lottery",
     "Get a Velmor LP-token lottery: pool, ticket price, tickets, end time, winner and status.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 lottery address"})"
     R"(},"required":["address"]})",
     tool_get_lottery},
    {"list_registered_pools", "List the accounts of the Velmor pool registry.",
     R"({"type":"object","properties":{)"
     R"("limit":{"type":"integer")"
     R"~(,"description":"Max registry accounts to return (default 20, max 100)")~"
     R"(,"default":20})"
     R"(}})",
     tool_list_registered_pools},
    {"list_migrations", "List Velmor token migration pools with their type, mints and progress.",
     R"({"type":"object","properties":{)"
     R"("limit":{"type":"integer")"
     R"~(,"description":"Max migration pools to return (default 10, max 50)")~"
     R"(,"default":10})"
     R"(}})",
     tool_list_migrations},
    {"get_migration",
     "Get a Velmor token migration pool: mints, type, flags, parameters and totals.",
     R"({"type":"object","properties":{)"
     R"("address":{"type":"string","description":"Base58 migration pool address"})"
     R"(},"required":["address"]})",
     tool_get_migration},
    {"get_balance", "Get the SOL and token balances of a wallet.",
     R"({"type":"object","properties":{)"
     R"("wallet":{"type":"string")"
     R"~(,"description":"Base58 wallet address (default: the key of ~/.config/solana/id.json)"})~"
     R"(}})",
     tool_get_balance},
    {"get_lp_positions", "Find a wallet's Velmor LP token positions across pools.",
     R"({"type":"object","properties":{)"
     R"("wallet":{"type":"string")"
     R"~(,"description":"Base58 wallet address (default: the key of ~/.config/solana/id.json)"})~"
     R"(}})",
     tool_get_lp_positions},
    {"get_portfolio", "Get a wallet's portfolio: SOL balance, token balances and position counts.",
     R"({"type":"object","properties":{)"
     R"("wallet":{"type":"string")"
     R"~(,"description":"Base58 wallet address (default: the key of ~/.config/solana/id.json)"})~"
     R"(}})",
     tool_get_portfolio},
    {"derive_ata",
     "Derive the associated token account of a wallet for a mint. No RPC call needed.",
     R"({"type":"object","properties":{)"
     R"("wallet":{"type":"string","description":"Base58 wallet address"},)"
     R"("mint":{"type":"string","description":"Base58 mint address"})"
     R"(},"required":["wallet","mint"]})",
     tool_derive_ata},
    {"get_slot", "Get the current Solana slot number.",
     R"({"type":"object","properties":{})"
     R"(})",
     tool_get_slot},
    {"explain",
     "Explain a DeFi concept: il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, "
     "governance.",
     R"({"type":"object","properties":{)"
     R"("topic":{"type":"string")"
     R"~(,"description":"Concept to explain (il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, governance)"})~"
     R"(},"required":["topic"]})",
     tool_explain},
    {"get_config", "Get current MCP server config: network, RPC endpoint, program ID.",
     R"({"type":"object","properties":{})"
     R"(})",
     tool_get_config},
    {"list_known_tokens",
     "List all known token symbols with decimals and mint addresses (SOL, USDC, USDT, etc.).",
     R"({"type":"object","properties":{})"
     R"(})",
     tool_list_known_tokens},
    {"get_program_info", "Get Velmor program account info: executable, data size, owner.",
     R"({"type":"object","properties":{})"
     R"(})",
     tool_get_program_info},
    {"execute_swap", "Execute a token swap through a Velmor pool. Requires keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("direction":{"type":"string")"
     R"(,"description":"Swap direction: 0to1 sells token 0 for token 1, 1to0 the reverse")"
     R"(,"enum":["0to1","1to0"]},)"
     R"("amount":{"type":"integer","description":"Input amount in raw token units"},)"
     R"("min_out":{"type":"integer")"
     R"~(,"description":"Minimum output in raw units (default: the quote less slippage_bps)"},)~"
     R"("slippage_bps":{"type":"integer")"
     R"~(,"description":"Slippage tolerance in basis points when min_out is not given")~"
     R"(,"default":50},)"
     R"("keypair":{"type":"string","description":"Path to keypair JSON file"},)"
     R"("dry_run":{"type":"boolean")"
     R"(,"description":"Simulate only, don't execute")"
     R"(,"default":false})"
     R"(},"required":["pool","direction","amount"]})",
     tool_execute_swap},
    {"create_pool", "Create a new 2-token Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("mint0":{"type":"string","description":"Base58 mint address of token 0"},)"
     R"("mint1":{"type":"string","description":"Base58 mint address of token 1"},)"
     R"("amp":{"type":"integer")"
     R"(,"description":"Amplification 1-100000: 1 for a volatile pool, higher for a stable pool"},)"
     R"("keypair":{"type":"string","description":"Path to keypair JSON"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["mint0","mint1","amp"]})",
     tool_create_pool},
    {"add_liquidity", "Add both tokens to a Velmor pool and receive LP tokens.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("amount0":{"type":"integer","description":"Token 0 amount in raw units"},)"
     R"("amount1":{"type":"integer","description":"Token 1 amount in raw units"},)"
     R"~("min_lp":{"type":"integer","description":"Minimum LP tokens to receive (default 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","amount0","amount1"]})",
     tool_add_liquidity},
    {"remove_liquidity", "Burn LP tokens to withdraw both tokens from a Velmor pool.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("lp_amount":{"type":"integer","description":"LP tokens to burn in raw units"},)"
     R"~("min0":{"type":"integer","description":"Minimum token 0 to receive (default 0)"},)~"
     R"~("min1":{"type":"integer","description":"Minimum token 1 to receive (default 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","lp_amount"]})",
     tool_remove_liquidity},
    {"add_liquidity_single", "Add one token of a Velmor pool and receive LP tokens.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("token_index":{"type":"integer")"
     R"(,"description":"Which token to deposit: 0 or 1")"
     R"(,"enum":[0,1]},)"
     R"("amount":{"type":"integer","description":"Amount in raw units"},)"
     R"~("min_lp":{"type":"integer","description":"Minimum LP tokens to receive (default 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","token_index","amount"]})",
     tool_add_liquidity_single},
    {"set_pool_pause", "Pause or unpause a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("paused":{"type":"boolean")"
     R"(,"description":"true pauses, false unpauses")"
     R"(,"default":false},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_set_pool_pause},
    {"update_pool_fee", "Change the swap fee of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("fee_bps":{"type":"integer","description":"New swap fee in basis points"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","fee_bps"]})",
     tool_update_pool_fee},
    {"withdraw_admin_fees",
     "Withdraw the admin fees a Velmor pool has collected. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_withdraw_admin_fees},
    {"commit_amp_change",
     "Commit an amplification change of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("target_amp":{"type":"integer","description":"New amplification"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","target_amp"]})",
     tool_commit_amp_change},
    {"ramp_amp",
     "Ramp the amplification of a Velmor pool to a target over a duration. Requires pool authority "
     "keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("target_amp":{"type":"integer","description":"Target amplification"},)"
     R"("duration":{"type":"integer")"
     R"~(,"description":"Ramp duration in seconds (at least 86400)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","target_amp","duration"]})",
     tool_ramp_amp},
    {"stop_amp_ramp",
     "Stop the running amplification ramp of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_stop_amp_ramp},
    {"init_authority_transfer",
     "Start handing a Velmor pool's authority to a new key. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("new_authority":{"type":"string","description":"Base58 address of the new authority"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","new_authority"]})",
     tool_init_authority_transfer},
    {"complete_authority_transfer",
     "Complete a pending authority transfer of a Velmor pool. Requires the new authority's "
     "keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string","description":"New authority keypair"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_complete_authority_transfer},
    {"cancel_authority_transfer",
     "Cancel a pending authority transfer of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_cancel_authority_transfer},
    {"set_circuit_breaker",
     "Configure the circuit breaker of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("price_dev_bps":{"type":"integer")"
     R"(,"description":"Price deviation that trips the breaker, in basis points"},)"
     R"("volume_mult":{"type":"integer")"
     R"(,"description":"Volume multiple of the average that trips the breaker"},)"
     R"("cooldown_slots":{"type":"integer")"
     R"(,"description":"Slots before the breaker may be reset"},)"
     R"("auto_resume_slots":{"type":"integer")"
     R"(,"description":"Slots after which trading resumes by itself"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","price_dev_bps","volume_mult","cooldown_slots","auto_resume_slots"]})",
     tool_set_circuit_breaker},
    {"reset_circuit_breaker",
     "Reset the tripped circuit breaker of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_reset_circuit_breaker},
    {"set_rate_limit",
     "Set the per-epoch volume and swap limits of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("max_vol":{"type":"integer")"
     R"~(,"description":"Maximum volume per epoch in raw units (0 for unlimited)"},)~"
     R"("max_swaps":{"type":"integer")"
     R"~(,"description":"Maximum swaps per epoch (0 for unlimited)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","max_vol","max_swaps"]})",
     tool_set_rate_limit},
    {"set_oracle", "Configure the price oracles of a Velmor pool. Requires pool authority keypair.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("oracle0":{"type":"string","description":"Base58 address of the first price feed"},)"
     R"("oracle1":{"type":"string","description":"Base58 address of the second price feed"},)"
     R"("max_staleness":{"type":"integer","description":"Maximum oracle age in seconds"},)"
     R"("max_dev_bps":{"type":"integer")"
     R"(,"description":"Maximum deviation from the oracle price in basis points"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","oracle0","oracle1","max_staleness","max_dev_bps"]})",
     tool_set_oracle},
    {"create_npool", "Create a Velmor N-token pool of 2 to 8 tokens.",
     R"({"type":"object","properties":{)"
     R"("mints":{"type":"array","items":{"type":"string"})"
     R"~(,"description":"Base58 mint addresses, 2 to 8 (comma-separated text is also read)"},)~"
     R"("amp":{"type":"integer","description":"Amplification 1-100000"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["mints","amp"]})",
     tool_create_npool},
    {"swap_npool", "Swap one token of a Velmor N-token pool for another.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("from_index":{"type":"integer","description":"Index of the token sold"},)"
     R"("to_index":{"type":"integer","description":"Index of the token bought"},)"
     R"("amount":{"type":"integer","description":"Input amount in raw units"},)"
     R"~("min_out":{"type":"integer","description":"Minimum output in raw units (default 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","from_index","to_index","amount"]})",
     tool_swap_npool},
    {"add_liquidity_npool", "Add tokens to a Velmor N-token pool and receive LP tokens.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("amounts":{"type":"array","items":{"type":"integer"})"
     R"~(,"description":"Raw amounts, one per token in pool order (comma-separated text is also read)"},)~"
     R"~("min_lp":{"type":"integer","description":"Minimum LP tokens to receive (default 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","amounts"]})",
     tool_add_liquidity_npool},
    {"remove_liquidity_npool", "Burn LP tokens to withdraw every token of a Velmor N-token pool.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("lp_amount":{"type":"integer","description":"LP tokens to burn in raw units"},)"
     R"("min_amounts":{"type":"array","items":{"type":"integer"})"
     R"~(,"description":"Minimum raw amounts, one per token (comma-separated text is also read; default all 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","lp_amount"]})",
     tool_remove_liquidity_npool},
    {"create_farm", "Create a Velmor farm that pays a reward token to the LP stakers of a pool.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("reward_mint":{"type":"string")"
     R"(,"description":"Base58 mint address of the reward token"},)"
     R"("reward_rate":{"type":"integer","description":"Reward per second in raw units"},)"
     R"("duration":{"type":"integer","description":"Farm duration in seconds"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","reward_mint","reward_rate","duration"]})",
     tool_create_farm},
    {"stake_lp", "Stake LP tokens in a Velmor farm.",
     R"({"type":"object","properties":{)"
     R"("farm":{"type":"string","description":"Base58 farm address"},)"
     R"("amount":{"type":"integer","description":"LP tokens in raw units"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["farm","amount"]})",
     tool_stake_lp},
    {"unstake_lp", "Unstake LP tokens from a Velmor farm.",
     R"({"type":"object","properties":{)"
     R"("farm":{"type":"string","description":"Base58 farm address"},)"
     R"("amount":{"type":"integer","description":"LP tokens in raw units"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["farm","amount"]})",
     tool_unstake_lp},
    {"claim_farm_rewards", "Claim the pending rewards of a Velmor farm position.",
     R"({"type":"object","properties":{)"
     R"("farm":{"type":"string","description":"Base58 farm address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["farm"]})",
     tool_claim_farm_rewards},
    {"lock_lp", "Lock staked LP tokens in a Velmor farm for a time.",
     R"({"type":"object","properties":{)"
     R"("farm":{"type":"string","description":"Base58 farm address"},)"
     R"("amount":{"type":"integer","description":"LP tokens in raw units"},)"
     R"("duration":{"type":"integer","description":"Lock duration in seconds"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["farm","amount","duration"]})",
     tool_lock_lp},
    {"claim_unlocked_lp", "Claim LP tokens whose lock in a Velmor farm has ended.",
     R"({"type":"object","properties":{)"
     R"("farm":{"type":"string","description":"Base58 farm address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["farm"]})",
     tool_claim_unlocked_lp},
    {"init_vpool_global", "Initialize the global Velmor virtual pool account.",
     R"({"type":"object","properties":{)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(}})",
     tool_init_vpool_global},
    {"create_vpool", "Launch a token as a Velmor virtual pool on a bonding curve.",
     R"({"type":"object","properties":{)"
     R"("name":{"type":"string","description":"Token name, 1-32 bytes"},)"
     R"("symbol":{"type":"string","description":"Token symbol, 1-8 bytes"},)"
     R"("total_supply":{"type":"integer","description":"Total supply in raw units"},)"
     R"("base_price":{"type":"integer","description":"Starting price in lamports"},)"
     R"("slope":{"type":"integer","description":"Price increase per token sold"},)"
     R"("uri":{"type":"string","description":"Metadata URI"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["name","symbol","total_supply","base_price","slope"]})",
     tool_create_vpool},
    {"buy_vpool_tokens", "Buy tokens of a Velmor virtual pool with SOL.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("sol_amount":{"type":"integer","description":"SOL to spend in lamports"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot","sol_amount"]})",
     tool_buy_vpool_tokens},
    {"sell_vpool_tokens", "Sell tokens back to a Velmor virtual pool for SOL.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("token_amount":{"type":"integer","description":"Tokens to sell in raw units"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot","token_amount"]})",
     tool_sell_vpool_tokens},
    {"graduate_vpool", "Graduate an active Velmor virtual pool into a real AMM pool.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot"]})",
     tool_graduate_vpool},
    {"claim_vpool_vested", "Claim the vested tokens of a graduated Velmor virtual pool.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot"]})",
     tool_claim_vpool_vested},
    {"claim_vpool_creator", "Claim the creator's share of a Velmor virtual pool.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot"]})",
     tool_claim_vpool_creator},
    {"flush_vpool", "Flush a Velmor virtual pool slot.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot"]})",
     tool_flush_vpool},
    {"vpool_farm_commit", "Commit to the farming round of a Velmor virtual pool.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot"]})",
     tool_vpool_farm_commit},
    {"init_vpool_farming", "Start farming for a Velmor virtual pool slot.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("farming_state":{"type":"string")"
     R"(,"description":"Base58 address of the pre-created farming state account"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot","farming_state"]})",
     tool_init_vpool_farming},
    {"delegate_vpool_creator", "Hand the creator rights of a Velmor virtual pool to another key.",
     R"({"type":"object","properties":{)"
     R"("slot":{"type":"integer","description":"Virtual pool slot index"},)"
     R"("new_authority":{"type":"string","description":"Base58 address of the new creator"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["slot","new_authority"]})",
     tool_delegate_vpool_creator},
    {"create_proposal",
     "Create a governance proposal for a Velmor pool, voted on by its LP holders.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("prop_type":{"type":"integer","description":"Proposal type, 1-5"},)"
     R"("value":{"type":"integer","description":"Proposed value"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","prop_type","value"]})",
     tool_create_proposal},
    {"vote_proposal", "Vote on a Velmor governance proposal with LP tokens.",
     R"({"type":"object","properties":{)"
     R"("proposal":{"type":"string","description":"Base58 proposal address"},)"
     R"("vote_for":{"type":"boolean")"
     R"(,"description":"true votes for, false against")"
     R"(,"default":false},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["proposal"]})",
     tool_vote_proposal},
    {"execute_proposal", "Execute a passed Velmor governance proposal.",
     R"({"type":"object","properties":{)"
     R"("proposal":{"type":"string","description":"Base58 proposal address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["proposal"]})",
     tool_execute_proposal},
    {"cancel_proposal", "Cancel a Velmor governance proposal.",
     R"({"type":"object","properties":{)"
     R"("proposal":{"type":"string","description":"Base58 proposal address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["proposal"]})",
     tool_cancel_proposal},
    {"init_ml_brain", "Create the ML brain of a Velmor pool with its fee and amplification bounds.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("is_stable":{"type":"boolean")"
     R"(,"description":"Whether the pool is a stable pool")"
     R"(,"default":false},)"
     R"("min_fee":{"type":"integer","description":"Lowest fee in basis points"},)"
     R"("max_fee":{"type":"integer","description":"Highest fee in basis points"},)"
     R"("min_amp":{"type":"integer","description":"Lowest amplification"},)"
     R"("max_amp":{"type":"integer","description":"Highest amplification"},)"
     R"("fee_step":{"type":"integer")"
     R"(,"description":"Fee change per action in basis points")"
     R"(,"default":5},)"
     R"("amp_step":{"type":"integer")"
     R"(,"description":"Amplification change per action")"
     R"(,"default":50},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","min_fee","max_fee","min_amp","max_amp"]})",
     tool_init_ml_brain},
    {"config_ml_brain", "Configure a Velmor ML brain: its switches and reward weights.",
     R"({"type":"object","properties":{)"
     R"("brain":{"type":"string","description":"Base58 ML brain address"},)"
     R"("enabled":{"type":"boolean")"
     R"~(,"description":"Whether the brain is active (absent: unchanged)"},)~"
     R"("auto_apply":{"type":"boolean")"
     R"~(,"description":"Whether actions apply without a separate call (absent: unchanged)"},)~"
     R"("w_stability":{"type":"integer","description":"Reward weight of price stability"},)"
     R"("w_volume":{"type":"integer","description":"Reward weight of volume"},)"
     R"("w_traders":{"type":"integer","description":"Reward weight of trader count"},)"
     R"("w_tvl":{"type":"integer","description":"Reward weight of TVL"},)"
     R"("w_fees":{"type":"integer","description":"Reward weight of fees"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["brain"]})",
     tool_config_ml_brain},
    {"train_ml_brain", "Run a training batch of a Velmor ML brain.",
     R"({"type":"object","properties":{)"
     R"("brain":{"type":"string","description":"Base58 ML brain address"},)"
     R"("max_iters":{"type":"integer","description":"Training iterations","default":50},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["brain"]})",
     tool_train_ml_brain},
    {"apply_ml_action", "Apply one action of a Velmor ML brain to its pool.",
     R"({"type":"object","properties":{)"
     R"("brain":{"type":"string","description":"Base58 ML brain address"},)"
     R"("action":{"type":"integer")"
     R"(,"description":"0=HOLD, 1=FEE+, 2=FEE-, 3=AMP+, 4=AMP-, 5=FRM+, 6=FRM-, 7=LOT+, 8=LOT-"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["brain","action"]})",
     tool_apply_ml_action},
    {"log_ml_state", "Record the current state of a Velmor ML brain's pool.",
     R"({"type":"object","properties":{)"
     R"("brain":{"type":"string","description":"Base58 ML brain address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["brain"]})",
     tool_log_ml_state},
    {"init_orderbook", "Create a limit order book beside a Velmor pool.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_init_orderbook},
    {"place_order", "Place a limit order in a Velmor order book.",
     R"({"type":"object","properties":{)"
     R"("orderbook":{"type":"string","description":"Base58 order book address"},)"
     R"("order_type":{"type":"string","description":"Order side","enum":["buy","sell"]},)"
     R"~("price":{"type":"integer","description":"Price scaled by 1,000,000 (1000000 = 1.0)"},)~"
     R"("amount":{"type":"integer","description":"Amount in raw units"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["orderbook","order_type","price","amount"]})",
     tool_place_order},
    {"cancel_order", "Cancel an order of a Velmor order book.",
     R"({"type":"object","properties":{)"
     R"("orderbook":{"type":"string","description":"Base58 order book address"},)"
     R"("order_index":{"type":"integer","description":"Index of the order"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["orderbook","order_index"]})",
     tool_cancel_order},
    {"fill_order", "Fill an order of a Velmor order book.",
     R"({"type":"object","properties":{)"
     R"("orderbook":{"type":"string","description":"Base58 order book address"},)"
     R"("order_index":{"type":"integer","description":"Index of the order"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["orderbook","order_index"]})",
     tool_fill_order},
    {"init_cl_pool", "Create the concentrated-liquidity state of a Velmor pool.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_init_cl_pool},
    {"mint_cl_position", "Open a concentrated-liquidity position in a tick range.",
     R"({"type":"object","properties":{)"
     R"("cl_pool":{"type":"string","description":"Base58 CL pool address"},)"
     R"~("pool":{"type":"string","description":"Base58 CL pool address (read when cl_pool is absent)"},)~"
     R"("tick_lower":{"type":"integer","description":"Lower tick of the range"},)"
     R"("tick_upper":{"type":"integer","description":"Upper tick of the range"},)"
     R"("amount0":{"type":"integer","description":"Token 0 amount in raw units"},)"
     R"("amount1":{"type":"integer","description":"Token 1 amount in raw units"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["cl_pool","tick_lower","tick_upper","amount0","amount1"]})",
     tool_mint_cl_position},
    {"burn_cl_position", "Burn a CL position (remove liquidity). Min 5-minute position duration.",
     R"({"type":"object","properties":{)"
     R"("position":{"type":"string","description":"Base58 CL position address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["position"]})",
     tool_burn_cl_position},
    {"collect_cl_fees", "Collect the fees a concentrated-liquidity position has earned.",
     R"({"type":"object","properties":{)"
     R"("position":{"type":"string","description":"Base58 CL position address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["position"]})",
     tool_collect_cl_fees},
    {"create_lottery", "Create an LP-token lottery for a Velmor pool.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("ticket_price":{"type":"integer","description":"Ticket price in raw LP units"},)"
     R"("duration_hours":{"type":"integer","description":"Hours until the draw"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","ticket_price","duration_hours"]})",
     tool_create_lottery},
    {"enter_lottery", "Buy tickets of a Velmor lottery with LP tokens.",
     R"({"type":"object","properties":{)"
     R"("lottery":{"type":"string","description":"Base58 lottery address"},)"
     R"("ticket_count":{"type":"integer","description":"Number of tickets"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["lottery","ticket_count"]})",
     tool_enter_lottery},
    {"draw_lottery", "Draw the winner of an ended Velmor lottery.",
     R"({"type":"object","properties":{)"
     R"("lottery":{"type":"string","description":"Base58 lottery address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["lottery"]})",
     tool_draw_lottery},
    {"claim_lottery", "Claim the prize of a drawn Velmor lottery.",
     R"({"type":"object","properties":{)"
     R"("lottery":{"type":"string","description":"Base58 lottery address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["lottery"]})",
     tool_claim_lottery},
    {"execute_flash_loan",
     "Take a flash loan from the vaults of a Velmor pool, repaid in the same transaction.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("amount0":{"type":"integer")"
     R"~(,"description":"Token 0 to borrow in raw units (default 0)"},)~"
     R"("amount1":{"type":"integer")"
     R"~(,"description":"Token 1 to borrow in raw units (default 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_execute_flash_loan},
    {"execute_multihop", "Swap through a route of 2 to 4 Velmor pools in one transaction.",
     R"({"type":"object","properties":{)"
     R"("pools":{"type":"array")"
     R"(,"description":"Base58 pool addresses in route order")"
     R"(,"items":{"type":"string"}},)"
     R"("directions":{"type":"array")"
     R"(,"description":"One direction per pool: 0 = token 0 to token 1, 1 = token 1 to token 0")"
     R"(,"items":{"type":"integer"}},)"
     R"("amount":{"type":"integer","description":"Input amount in raw units"},)"
     R"~("min_out":{"type":"integer")~"
     R"~(,"description":"Minimum output in raw units (default: the route's quote less 0.5%)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pools","directions","amount"]})",
     tool_execute_multihop},
    {"init_registry", "Initialize the Velmor pool registry.",
     R"({"type":"object","properties":{)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(}})",
     tool_init_registry},
    {"register_pool", "Record a pool in the Velmor pool registry.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_register_pool},
    {"unregister_pool", "Remove a pool from the Velmor pool registry.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_unregister_pool},
    {"transfer_registry_authority",
     "Hand over the authority of the Velmor pool registry: step 0 starts, 1 completes, 2 cancels.",
     R"({"type":"object","properties":{)"
     R"("step":{"type":"integer")"
     R"(,"description":"0 = start, 1 = complete (signed by the new authority), 2 = cancel")"
     R"(,"enum":[0,1,2]},)"
     R"("new_authority":{"type":"string")"
     R"~(,"description":"Base58 address of the new authority (step 0)"},)~"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["step"]})",
     tool_transfer_registry_authority},
    {"create_migration",
     "Create a Velmor migration pool that converts an old token into a new one.",
     R"({"type":"object","properties":{)"
     R"("old_mint":{"type":"string","description":"Base58 mint address of the old token"},)"
     R"("new_mint":{"type":"string","description":"Base58 mint address of the new token"},)"
     R"("mig_type":{"type":"integer","description":"Migration type, 0-12"},)"
     R"("params":{"type":"array")"
     R"(,"description":"Up to five type parameters")"
     R"(,"items":{"type":"integer"}},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["old_mint","new_mint","mig_type"]})",
     tool_create_migration},
    {"deposit_migration", "Deposit new tokens into a Velmor migration pool.",
     R"({"type":"object","properties":{)"
     R"("migration":{"type":"string","description":"Base58 migration pool address"},)"
     R"("amount":{"type":"integer","description":"New tokens in raw units"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["migration","amount"]})",
     tool_deposit_migration},
    {"execute_migration", "Convert old tokens into new ones through a Velmor migration pool.",
     R"({"type":"object","properties":{)"
     R"("migration":{"type":"string","description":"Base58 migration pool address"},)"
     R"("amount":{"type":"integer","description":"Old tokens in raw units"},)"
     R"("min_out":{"type":"integer","description":"Minimum new tokens to receive"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["migration","amount"]})",
     tool_execute_migration},
    {"claim_migration_vested", "Claim the vested new tokens of a Velmor migration.",
     R"({"type":"object","properties":{)"
     R"("migration":{"type":"string","description":"Base58 migration pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["migration"]})",
     tool_claim_migration_vested},
    {"pause_migration", "Pause or resume a Velmor migration pool.",
     R"({"type":"object","properties":{)"
     R"("migration":{"type":"string","description":"Base58 migration pool address"},)"
     R"("paused":{"type":"boolean")"
     R"(,"description":"true pauses, false resumes")"
     R"(,"default":false},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["migration"]})",
     tool_pause_migration},
    {"close_migration", "Close a Velmor migration pool.",
     R"({"type":"object","properties":{)"
     R"("migration":{"type":"string","description":"Base58 migration pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["migration"]})",
     tool_close_migration},
    {"init_ai_fee", "Set up the AI fee manager of a Velmor pool.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool"]})",
     tool_init_ai_fee},
    {"update_ai_fee", "Set the fee of a Velmor pool through its AI fee manager.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("fee_bps":{"type":"integer","description":"New fee in basis points"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","fee_bps"]})",
     tool_update_ai_fee},
    {"config_ai_fee", "Set the fee bounds of a Velmor pool's AI fee manager.",
     R"({"type":"object","properties":{)"
     R"("pool":{"type":"string","description":"Base58 pool address"},)"
     R"("min_fee":{"type":"integer","description":"Lowest fee in basis points"},)"
     R"("max_fee":{"type":"integer","description":"Highest fee in basis points"},)"
     R"("keypair":{"type":"string"},)"
     R"("dry_run":{"type":"boolean","default":false})"
     R"(},"required":["pool","min_fee","max_fee"]})",
     tool_config_ai_fee},
};

static_assert(std::size(kTools) == kMcpToolCount);

struct LookupIndex {
  std::array<std::string_view, kMcpToolCount> keys{};
  std::array<ToolHandler, kMcpToolCount> handlers{};
  std::array<uint32_t, kMcpToolNameMax + 1> first{};
};

// Names sorted by length (document order among equal lengths), handlers beside them, and the
// first index of each length.
constexpr LookupIndex build_lookup_index() {
  LookupIndex index;
  size_t n = 0;
  for (size_t len = 0; len <= kMcpToolNameMax; ++len) {
    index.first[len] = static_cast<uint32_t>(n);
    for (const auto& tool : kTools) {
      if (tool.name.size() != len) continue;
      index.keys[n] = tool.name;
      index.handlers[n] = tool.handler;
      ++n;
    }
  }
  return index;
}

constexpr LookupIndex kIndex = build_lookup_index();

// Every name lies within the bounds the lookup relies on.
constexpr bool names_within_bounds() {
  for (const auto& tool : kTools) {
    if (tool.name.size() < kMcpToolNameMin || tool.name.size() > kMcpToolNameMax) return false;
  }
  return true;
}
static_assert(names_within_bounds());

}  // namespace

std::span<const McpTool> mcp_tools() { return kTools; }

std::span<const std::string_view, kMcpToolCount> mcp_tool_keys() { return kIndex.keys; }

std::span<const uint32_t, kMcpToolNameMax + 1> mcp_tool_first_index() { return kIndex.first; }

ToolHandler find_mcp_tool(std::string_view name) {
  if (name.size() < kMcpToolNameMin || name.size() > kMcpToolNameMax) return nullptr;
  for (size_t i = kIndex.first[name.size()]; i < kMcpToolCount; ++i) {
    if (kIndex.keys[i].size() != name.size()) return nullptr;
    if (kIndex.keys[i] == name) return kIndex.handlers[i];
  }
  return nullptr;
}

const std::string& mcp_tool_list_document() {
  static const std::string document = [] {
    std::string doc = "[";
    for (size_t i = 0; i < std::size(kTools); ++i) {
      const McpTool& tool = kTools[i];
      if (i > 0) doc += ',';
      doc += R"({"name":")";
      json_write_escaped(doc, tool.name);
      doc += R"(","description":")";
      json_write_escaped(doc, tool.description);
      doc += R"(","inputSchema":)";
      doc += tool.input_schema;
      doc += '}';
    }
    doc += ']';
    return doc;
  }();
  return document;
}

}  // namespace vmr::mcp

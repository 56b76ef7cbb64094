/*
 * Answers the farm tools of the MCP server: three queries that read farm or position accounts over
 * RPC and format them as text, and six transaction tools that build one instruction each and pass
 * it on for a dry run or a send. The transaction handlers check presence and ranges of arguments
 * first, then load the signer, decode addresses, read accounts where the instruction needs them,
 * derive program addresses and fill the instruction. Bad input or a failed read ends the call with
 * a refusal text. Stake and unstake share one path, as do lock and claim unlocked; farm_tools()
 * ties handlers to published names. No state is kept between calls.
 */
#include "mcp/tools_farm.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/accounts/farm_account.hpp"
#include "core/clock.hpp"
#include "core/discovery.hpp"
#include "core/instruction_data.hpp"
#include "core/keypair_source.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "protocol/farm/addresses.hpp"
#include "protocol/farm/instructions.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;
using FarmReply = std::expected<void, std::string>;

// The six transaction tools pass this same number with their send, so a change here moves the
// compute budget of create, stake, unstake, lock and both claims together.
constexpr uint32_t kFarmToolComputeUnits = 200'000;

// One LP is 1e9 raw units, so 2,500,000,000 raw reads as 2.5. The result is for display: a double
// holds whole numbers exactly only up to 2^53, so amounts that go into instructions stay integers
// and never pass through here.
double whole_lp(uint64_t raw) { return static_cast<double>(raw) / 1e9; }

// A reward mint as the reports name it: its known symbol, else its first 8 base58 characters.
std::string short_mint_name(const Pubkey& mint) {
  // The text must stay alive while the symbol view below is in use, because that view may point
  // into it.
  const std::string text = to_base58(mint);
  // The lookup gives the mint text back when it knows no symbol, so an answer that differs from
  // the input is a symbol. It is copied into a string of its own before the locals go away.
  const std::string_view symbol = token_symbol_or_mint(text);
  if (symbol != text) return std::string(symbol);
  return text.substr(0, 8);
}

// Decides on the end time alone. An end of zero or below counts as ENDED whatever the clock says,
// and the end second itself is already ENDED: with end 100, time 99 is ACTIVE and time 100 is not.
std::string_view farm_status(const FarmAccount& farm, int64_t now_unix_seconds) {
  return farm.end_time > 0 && now_unix_seconds < farm.end_time ? "ACTIVE" : "ENDED";
}

// The farm account at `farm` (read without a commitment, from the program only), or the reply.
std::expected<FarmAccount, std::string> read_tool_farm(const McpEndpoint& endpoint,
                                                       const Pubkey& farm,
                                                       std::string_view parse_failed_text) {
  // The result has two layers: the outer one says whether the read worked, the inner one whether
  // an account exists at the address. The checks below take them in that order, since the inner
  // layer may be looked at only after the outer one holds a value.
  auto info = rpc_get_program_account(endpoint.client(), farm, endpoint.program_id, std::nullopt);
  // An account owned by another program arrives as this error. It has to be picked out before the
  // general check below, which would otherwise report it as an RPC failure.
  if (!info && info.error() == Error::InvalidAccountData) {
    return std::unexpected(format_not_program_account(farm, endpoint.program_id));
  }
  if (!info) return std::unexpected("Failed to fetch farm data from RPC.");
  // The read worked but nothing lives at this address.
  if (!info->has_value()) return std::unexpected("Farm account not found.");
  // The caller supplies the text for a failed parse, because stake_lp words it differently from
  // unstake_lp and claim_farm_rewards.
  auto parsed = parse_farm_account((*info)->data);
  if (!parsed) return std::unexpected(std::string(parse_failed_text));
  return *parsed;
}

// Drops the decoder's error and keeps only success or failure, since the callers answer a bad
// address with one fixed text.
std::optional<Pubkey> farm_key(std::string_view text) {
  auto key = pubkey_from_base58(text);
  if (!key) return std::nullopt;
  return *key;
}

// Why a pool read for a farm failed, as a reply.
std::string pool_read_failed_text(Error e, const Pubkey& pool, const Pubkey& program_id) {
  // Three causes get a text that names the pool, which the user never typed: it comes out of the
  // farm account. Any other error is reported as a failed fetch.
  switch (e) {
    case Error::AccountNotFound:
      return "Farm's pool not found: " + to_base58(pool);
    // The account exists under the program but does not parse as the kind of pool whose LP mint
    // these tools need.
    case Error::ParseError:
      return "Farm's pool is not a two-token pool: " + to_base58(pool);
    case Error::InvalidAccountData:
      return format_not_program_account(pool, program_id);
    default:
      return "Failed to fetch pool data from RPC.";
  }
}

// stake_lp and unstake_lp: the same reads, derivations and layout under their own tags.
McpToolOutput stake_or_unstake(const McpEndpoint& endpoint, const Json* arguments, bool stake) {
  // Argument checks run before the key file and the node are touched, and their order decides
  // which refusal a call with several mistakes gets: farm "x" with amount 0 answers that the
  // amount must be positive, not that the address is invalid.
  auto farm_text = get_mcp_string_arg(arguments, "farm");
  if (!farm_text) return refusal(format_missing_parameter("farm"));
  // An amount of the wrong JSON type counts as missing: "5" in quotes is refused here just like no
  // amount at all.
  auto amount = get_mcp_int_arg(arguments, "amount");
  if (!amount) return refusal(format_missing_parameter("amount"));
  // Ruling out zero and negatives here is what lets the later cast to uint64_t keep the value;
  // without it, -1 would become 18446744073709551615.
  if (*amount < 1) return refusal("amount must be positive.");
  // The signer is needed before any derivation, because its public key is a seed of the position
  // and the owner of the LP token account.
  auto tool = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!tool) return refusal(tool.error());
  auto farm = farm_key(*farm_text);
  if (!farm) return refusal("Invalid farm address.");
  // Refers into the loaded signer, so tool has to stay alive and unmoved for as long as owner is
  // used.
  const Pubkey& owner = tool->signer.pubkey;

  // unstake_lp derives its addresses before it reads the farm; stake_lp after.
  std::optional<ProgramAddress> position, lp_vault;
  // Fills position and lp_vault through the captured references, and sets them together only when
  // both derivations succeed. Exactly one of the two calls below runs, so both hold a value by the
  // time the builders dereference them.
  auto derive = [&]() -> FarmReply {
    auto p = derive_user_position_pda(endpoint.program_id, *farm, owner);
    if (!p) return std::unexpected("Failed to derive user position PDA.");
    auto v = derive_tool_farm_lp_vault(endpoint.program_id, *farm);
    if (!v) return std::unexpected("Failed to derive LP vault PDA.");
    position = *p;
    lp_vault = *v;
    return {};
  };
  // The place of this step shows only in the replies: when a derivation and the farm read would
  // both fail, unstake_lp reports the derivation and stake_lp the read.
  if (!stake) {
    if (auto d = derive(); !d) return refusal(d.error());
  }
  // The farm is read for its pool address, which leads to the LP mint. The two tools differ in the
  // parse text passed here.
  auto account = read_tool_farm(
      endpoint, *farm,
      stake ? "Failed to parse farm data (invalid discriminator?)." : "Failed to parse farm data.");
  if (!account) return refusal(account.error());
  if (stake) {
    if (auto d = derive(); !d) return refusal(d.error());
  }
  // The staked token is the pool's LP token, so the owner's account of it is derived from the LP
  // mint the pool account names: the pool's own address names no token account.
  auto pool = fetch_and_parse_pool(endpoint, account->pool);
  if (!pool)
    return refusal(pool_read_failed_text(pool.error(), account->pool, endpoint.program_id));
  // This is the associated token account, computed from owner and mint. Whether it exists on chain
  // is not looked up here.
  auto user_lp = derive_token_ata(owner, pool->lp_mint);
  if (!user_lp) return refusal("Failed to derive user LP ATA.");

  Instruction ix;
  // Keeps its value, since amounts below 1 were refused above and the largest int64_t fits in a
  // uint64_t.
  const uint64_t raw = static_cast<uint64_t>(*amount);
  if (stake) {
    // Both builders take their arguments in the same order, and the five keys share one type, so
    // the compiler would not notice two of them swapped.
    tool_farm_stake_ix(ix, endpoint.program_id, position->address, *farm, *user_lp,
                       lp_vault->address, owner, raw);
  } else {
    tool_farm_unstake_ix(ix, endpoint.program_id, position->address, *farm, *user_lp,
                         lp_vault->address, owner, raw);
  }
  // The loaded tool goes along with the instruction, and the same call serves a dry run and a real
  // send.
  return send_tool_instruction(endpoint, ix, *tool, kFarmToolComputeUnits);
}

// lock_lp and claim_unlocked_lp never read the farm.
McpToolOutput lock_or_claim_unlocked(const McpEndpoint& endpoint, const Json* arguments,
                                     bool lock) {
  // The farm text is only checked for presence here; whether it decodes is checked after the
  // signer is loaded.
  auto farm_text = get_mcp_string_arg(arguments, "farm");
  if (!farm_text) return refusal(format_missing_parameter("farm"));
  // Both stay empty for claim_unlocked_lp and are dereferenced only under lock, after the checks
  // below have proved them present.
  std::optional<int64_t> amount, duration;
  if (lock) {
    amount = get_mcp_int_arg(arguments, "amount");
    if (!amount) return refusal(format_missing_parameter("amount"));
    duration = get_mcp_int_arg(arguments, "duration");
    if (!duration) return refusal(format_missing_parameter("duration (seconds)"));
    // Ranges are checked once both values are known to be present, so amount 0 without a duration
    // is answered with the missing duration.
    if (*amount < 1) return refusal("amount must be positive.");
    if (*duration < 1) return refusal("duration must be positive (seconds).");
  }
  // From here both tools take the same steps until the instruction is built: signer, farm address,
  // position.
  auto tool = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!tool) return refusal(tool.error());
  auto farm = farm_key(*farm_text);
  if (!farm) return refusal("Invalid farm address.");
  const Pubkey& owner = tool->signer.pubkey;
  // The position follows from the program, the farm and the owner alone, so no account has to be
  // fetched. An address that decodes but holds no farm still leads to an instruction, and the
  // simulation or the program has to judge it.
  auto position = derive_user_position_pda(endpoint.program_id, *farm, owner);
  if (!position) return refusal("Failed to derive user position PDA.");

  Instruction ix;
  // The amount turns unsigned while the duration stays a signed 64-bit number, as the instruction
  // data lays them out. The claim carries neither value.
  if (lock) {
    tool_farm_lock_ix(ix, endpoint.program_id, position->address, *farm, owner,
                      static_cast<uint64_t>(*amount), *duration);
  } else {
    tool_farm_claim_unlocked_ix(ix, endpoint.program_id, position->address, *farm, owner);
  }
  return send_tool_instruction(endpoint, ix, *tool, kFarmToolComputeUnits);
}

}  // namespace

// A pure calculation with no RPC. The text seed comes first and the farm second; seed order is
// part of the address, so swapping them would yield a different vault.
Result<ProgramAddress> derive_tool_farm_lp_vault(const Pubkey& program_id, const Pubkey& farm) {
  const PdaSeed seeds[] = {PdaSeed::text("farmvault"), PdaSeed::key(farm)};
  return find_program_address(seeds, program_id);
}

// Same scheme as the LP vault with another text seed, which keeps the two vaults of one farm at
// separate addresses.
Result<ProgramAddress> derive_tool_farm_reward_vault(const Pubkey& program_id, const Pubkey& farm) {
  const PdaSeed seeds[] = {PdaSeed::text("rewardvault"), PdaSeed::key(farm)};
  return find_program_address(seeds, program_id);
}

void tool_create_farm_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& farm,
                         const Pubkey& pool, const Pubkey& reward_mint, const Pubkey& payer,
                         uint64_t reward_rate, int64_t start_time, int64_t end_time) {
  // The farm signs because it is a new account at a key of its own, while the payer is marked as
  // signer only. The data adds up to 32 bytes: an 8-byte tag and three 8-byte little-endian
  // values.
  fill_instruction(
      ix, program_id,
      std::array{M::writable_signer(farm), M::readonly(pool), M::readonly(reward_mint),
                 M::readonly_signer(payer), M::readonly(kSystemProgramId)},
      TaggedData<32>(kCreateFarmTag).u64(reward_rate).i64(start_time).i64(end_time).done());
}

namespace {
// One list for stake and unstake, so the two cannot drift apart. The program tells accounts apart
// by position, which makes the order part of the layout. The owner only authorizes; the balances
// that change sit in the four writable accounts.
std::array<AccountMeta, 6> tool_staking_accounts(const Pubkey& user_position, const Pubkey& farm,
                                                 const Pubkey& user_lp, const Pubkey& lp_vault,
                                                 const Pubkey& owner) {
  return {M::writable(user_position), M::writable(farm),         M::writable(user_lp),
          M::writable(lp_vault),      M::readonly_signer(owner), M::readonly(kTokenProgramId)};
}
// Lock and claim unlocked name no token account and no vault: just the position, the farm, the
// owner and the System program, again in a fixed order.
std::array<AccountMeta, 4> tool_lock_accounts(const Pubkey& user_position, const Pubkey& farm,
                                              const Pubkey& owner) {
  return {M::writable(user_position), M::writable(farm), M::readonly_signer(owner),
          M::readonly(kSystemProgramId)};
}
}  // namespace

void tool_farm_stake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                        const Pubkey& farm, const Pubkey& user_lp, const Pubkey& lp_vault,
                        const Pubkey& owner, uint64_t amount) {
  // The 16 bytes are the 8-byte tag and the amount: 1,000,000,000 raw is appended as 00 CA 9A 3B
  // 00 00 00 00.
  fill_instruction(ix, program_id,
                   tool_staking_accounts(user_position, farm, user_lp, lp_vault, owner),
                   TaggedData<16>(kFarmStakeTag).u64(amount).done());
}

void tool_farm_unstake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                          const Pubkey& farm, const Pubkey& user_lp, const Pubkey& lp_vault,
                          const Pubkey& owner, uint64_t amount) {
  // Differs from the stake in the tag alone, so the tag is what tells the program which way the LP
  // tokens move.
  fill_instruction(ix, program_id,
                   tool_staking_accounts(user_position, farm, user_lp, lp_vault, owner),
                   TaggedData<16>(kFarmUnstakeTag).u64(amount).done());
}

void tool_farm_lock_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                       const Pubkey& farm, const Pubkey& owner, uint64_t amount,
                       int64_t duration_seconds) {
  // Tag, amount and duration take 8 bytes each, 24 in total. The amount must stay ahead of the
  // duration: both are 8 bytes wide, so a swap would go unnoticed by size.
  fill_instruction(ix, program_id, tool_lock_accounts(user_position, farm, owner),
                   TaggedData<24>(kFarmLockTag).u64(amount).i64(duration_seconds).done());
}

void tool_farm_claim_unlocked_ix(Instruction& ix, const Pubkey& program_id,
                                 const Pubkey& user_position, const Pubkey& farm,
                                 const Pubkey& owner) {
  // No amount is sent, so the caller has no way to ask for part of the unlocked tokens.
  fill_instruction(ix, program_id, tool_lock_accounts(user_position, farm, owner),
                   TaggedData<8>(kFarmClaimUnlockedTag).done());
}

// Does its own read instead of using read_tool_farm, because its replies differ: a missing farm is
// named by address, and too little data gets a text apart from a failed parse.
McpToolOutput tool_get_farm(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_address_arg(arguments);
  if (!text) return refusal(format_missing_parameter("address"));
  auto farm = farm_key(*text);
  if (!farm) return refusal("Invalid farm address.");
  auto info = rpc_get_program_account(endpoint.client(), *farm, endpoint.program_id, std::nullopt);
  // As in read_tool_farm, a foreign owner has to be recognized before the general failure below
  // swallows it.
  if (!info && info.error() == Error::InvalidAccountData) {
    return refusal(format_not_program_account(*farm, endpoint.program_id));
  }
  if (!info) return refusal("Failed to fetch farm data from RPC.");
  if (!info->has_value()) return refusal("Farm not found: " + std::string(*text));
  // Runs before the parse so that a short account is reported by its size and not as a bad
  // discriminator.
  if ((*info)->data.size() < kFarmAccountMinSize) {
    return refusal("Account data too small for a farm.");
  }
  auto f = parse_farm_account((*info)->data);
  if (!f) return refusal("Failed to parse farm data (invalid discriminator?).");
  // The address is echoed as the user typed it. Staked LP appears rounded and raw, 1.234568 next
  // to 1234567890, so the exact amount is not lost; times are plain Unix seconds, and the
  // accumulated reward is printed without undoing its 1e12 scale.
  return fmt::format(
      "Farm: {}\nStatus: {}\n\nPool: {}\nReward Mint: {} ({})\n\nReward Rate: {} per second\n"
      "Total Staked: {:.6f} LP ({} raw)\nAcc Reward/Share: {} (scaled 1e12)\n\n"
      "Start Time: {}\nEnd Time: {}\nLast Update: {}",
      *text, farm_status(*f, endpoint.seams.now_unix_seconds()), to_base58(f->pool),
      to_base58(f->reward_mint), short_mint_name(f->reward_mint), f->reward_rate,
      whole_lp(f->total_staked), f->total_staked, f->acc_reward_per_share, f->start_time,
      f->end_time, f->last_update);
}

McpToolOutput tool_list_farms(const McpEndpoint& endpoint, const Json* arguments) {
  const int64_t limit = mcp_list_limit(arguments);
  // The node does the selecting: only accounts of this exact size that start with the farm magic
  // come back. The array is named because the query holds a span over it, which must stay valid
  // during the call.
  const std::array filters = {
      AccountFilter::data_size(kFarmListDataSize),
      AccountFilter::memcmp(
          0, std::span(reinterpret_cast<const uint8_t*>(kFarmMagic.data()), kFarmMagic.size())),
  };
  // Farms are listed under the built-in program id, whatever the server was configured with.
  auto listing = rpc_list_program_account_rows<ListedAccount<FarmAccount>>(
      endpoint.client(), default_program_id(),
      ProgramAccountsQuery{std::span(filters), std::nullopt}, decode_listed(parse_farm_account),
      static_cast<size_t>(limit));
  if (!listing) return refusal("Failed to fetch farms from RPC.");
  // The heading counts the farms found, not the rows shown: with 60 farms and a limit of 10 it
  // says 60 above ten rows.
  std::string reply = fmt::format("Velmor Farms ({} found)\n\n", listing->listed);
  int64_t rows = 0;
  for (const auto& [address, f] : listing->rows) {
    // Counted up before use, so numbering starts at 1 and a zero after the loop means that nothing
    // was shown.
    ++rows;
    reply += fmt::format(
        "{}. [{}] Reward: {} | Staked: {:.4f} LP | Rate: {}/s\n   Pool: {}\n   Address: {}\n\n",
        rows, farm_status(f, endpoint.seams.now_unix_seconds()), short_mint_name(f.reward_mint),
        whole_lp(f.total_staked), f.reward_rate, to_base58(f.pool), to_base58(address));
  }
  if (rows == 0) reply += "No farms found.";
  return reply;
}

// Lists positions under the configured program id, unlike tool_list_farms, and passes no row
// limit.
McpToolOutput tool_get_farm_positions(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_string_arg(arguments, "wallet");
  if (!text) return refusal(format_missing_parameter("wallet"));
  auto wallet = pubkey_from_base58(*text);
  if (!wallet) return refusal("Invalid wallet address.");
  // The third filter compares the owner field with the wallet's bytes, so positions of other
  // wallets are dropped by the node and need no check in the loop.
  const std::array filters = {
      AccountFilter::data_size(kUserFarmListDataSize),
      AccountFilter::memcmp(0, std::span(reinterpret_cast<const uint8_t*>(kUserFarmMagic.data()),
                                         kUserFarmMagic.size())),
      AccountFilter::memcmp(kUserFarmOwnerOffset, wallet->bytes),
  };
  auto listing = rpc_list_program_account_rows<ListedAccount<UserFarmPosition>>(
      endpoint.client(), endpoint.program_id,
      ProgramAccountsQuery{std::span(filters), std::nullopt},
      decode_listed(parse_user_farm_position_account));
  if (!listing) return refusal("Failed to fetch farm positions from RPC.");
  std::string reply = fmt::format("Farm Positions for {} ({} found)\n\n", *text, listing->listed);
  size_t rows = 0;
  for (const auto& [address, p] : listing->rows) {
    ++rows;
    // The lock word depends on locked_until being positive and not on the clock, which is why the
    // time itself is printed too. Tiny stakes round to 0.000000 LP, so the raw amount stands
    // beside them.
    reply += fmt::format(
        "{}. Staked: {:.6f} LP ({} raw) | Reward Debt: {} | {}\n   Farm: {}\n   Locked Until: {}\n"
        "   Address: {}\n\n",
        rows, whole_lp(p.staked), p.staked, p.reward_debt,
        p.locked_until > 0 ? "LOCKED" : "unlocked", to_base58(p.farm), p.locked_until,
        to_base58(address));
  }
  if (rows == 0) reply += "No farm positions found for this wallet.";
  return reply;
}

// Neither the pool nor the mint is read here; both are only decoded as addresses before they go
// into the instruction.
McpToolOutput tool_create_farm(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto mint_text = get_mcp_string_arg(arguments, "reward_mint");
  if (!mint_text) return refusal(format_missing_parameter("reward_mint"));
  auto rate = get_mcp_int_arg(arguments, "reward_rate");
  if (!rate) return refusal(format_missing_parameter("reward_rate"));
  auto duration = get_mcp_int_arg(arguments, "duration");
  if (!duration) return refusal(format_missing_parameter("duration (seconds)"));
  // Follows the four presence checks, so a missing duration is reported ahead of a zero rate. It
  // also makes the cast of the rate to uint64_t keep its value.
  if (*rate < 1) return refusal("reward_rate must be positive.");
  if (*duration < 1) return refusal("duration must be positive (seconds).");
  auto tool = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!tool) return refusal(tool.error());
  auto pool = pubkey_from_base58(*pool_text);
  if (!pool) return refusal("Invalid pool address.");
  auto mint = pubkey_from_base58(*mint_text);
  if (!mint) return refusal("Invalid reward_mint address.");

  // Taken once and used for both times, so end minus start equals the requested duration exactly.
  // It comes from the endpoint's seams, which lets a caller supply the clock.
  const int64_t start = endpoint.seams.now_unix_seconds();
  int64_t end = 0;
  // A farm whose end cannot be written as a Unix time is refused, not wrapped into the past.
  if (__builtin_add_overflow(start, *duration, &end)) {
    // A duration of 9223372036854775807 ends up here, because adding it to any positive start
    // passes the int64_t range.
    return refusal("duration is too long (seconds).");
  }
  // The farm's address is the public key of this new pair. It is made last, so a refused call uses
  // no randomness.
  auto farm = generate_keypair(endpoint.seams);
  // A failed key generation is no mistake in the input, so it is passed on as an error instead of
  // a refusal text.
  if (!farm) return fail(farm.error());

  Instruction ix;
  tool_create_farm_ix(ix, endpoint.program_id, farm->pubkey, *pool, *mint, tool->signer.pubkey,
                      static_cast<uint64_t>(*rate), start, end);
  // The farm account is marked as a signer, so its key pair has to sign next to the owner. That is
  // why this tool passes an extra signer and does not use send_tool_instruction as the others do.
  return send_tool_transaction(endpoint, {&ix, 1}, *tool, {&*farm, 1}, kFarmToolComputeUnits);
}

McpToolOutput tool_stake_lp(const McpEndpoint& endpoint, const Json* arguments) {
  return stake_or_unstake(endpoint, arguments, true);
}

McpToolOutput tool_unstake_lp(const McpEndpoint& endpoint, const Json* arguments) {
  return stake_or_unstake(endpoint, arguments, false);
}

McpToolOutput tool_claim_farm_rewards(const McpEndpoint& endpoint, const Json* arguments) {
  auto farm_text = get_mcp_string_arg(arguments, "farm");
  if (!farm_text) return refusal(format_missing_parameter("farm"));
  auto tool = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!tool) return refusal(tool.error());
  auto farm = farm_key(*farm_text);
  if (!farm) return refusal("Invalid farm address.");
  // The farm account supplies the pool and the reward mint, so the caller need not give either.
  auto account = read_tool_farm(endpoint, *farm, "Failed to parse farm data.");
  if (!account) return refusal(account.error());
  const Pubkey& owner = tool->signer.pubkey;
  auto position = derive_user_position_pda(endpoint.program_id, *farm, owner);
  if (!position) return refusal("Failed to derive user position PDA.");
  auto reward_vault = derive_tool_farm_reward_vault(endpoint.program_id, *farm);
  if (!reward_vault) return refusal("Failed to derive reward vault PDA.");
  // Rewards go to the owner's associated account of the farm's reward mint, not of the LP mint.
  auto user_reward = derive_token_ata(owner, account->reward_mint);
  if (!user_reward) return refusal("Failed to derive user reward ATA.");
  Instruction ix;
  // The reward vault handed to this builder is the one keyed by the farm, so it has to come from
  // derive_tool_farm_reward_vault.
  build_farm_claim_ix(ix, endpoint.program_id, position->address, *farm, account->pool,
                      reward_vault->address, *user_reward, owner);
  return send_tool_instruction(endpoint, ix, *tool, kFarmToolComputeUnits);
}

McpToolOutput tool_lock_lp(const McpEndpoint& endpoint, const Json* arguments) {
  return lock_or_claim_unlocked(endpoint, arguments, true);
}

McpToolOutput tool_claim_unlocked_lp(const McpEndpoint& endpoint, const Json* arguments) {
  return lock_or_claim_unlocked(endpoint, arguments, false);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> farm_tools() {
  // Static storage keeps the rows alive after the return, which the span needs. The schemas are
  // adjacent literals that the compiler joins, so commas and braces must match across the pieces.
  // The limit text uses the ~ delimiter because it contains a parenthesis followed by a quote,
  // which would end a plain raw string early. A new argument has to be added both here and in its
  // handler.
  static constexpr McpTool kTools[] = {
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
  };
  return kTools;
}

}  // namespace vmr::mcp

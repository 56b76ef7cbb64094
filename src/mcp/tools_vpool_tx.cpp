/*
 * Turns a tool call's JSON arguments into one virtual-pool transaction and hands it to the shared
 * send helpers together with the loaded signer. A handler first checks that its required arguments
 * are present, then runs start_tool, which checks ranges, loads the key pair and derives the
 * global account's address. Graduating and claiming vested tokens also read the slot's record from
 * the node, because their other addresses depend on it. An instruction builder then lays out
 * accounts and data by position. The first check that fails ends the call with its text as the
 * reply, so the order of checks decides which problem the caller hears about.
 */
#include "mcp/tools_vpool_tx.hpp"

#include <array>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/vpool_account.hpp"
#include "core/instruction_data.hpp"
#include "core/rpc_reads.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "protocol/vpool/addresses.hpp"
#include "protocol/vpool/config_instructions.hpp"
#include "protocol/vpool/farming_instructions.hpp"
#include "protocol/vpool/global.hpp"
#include "protocol/vpool/instructions.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// The size is the sum of the fields tool_create_vpool_ix writes: 8 for the tag, 32 + 8 + 128 for
// the texts and 3 x 8 for the numbers, 200 in all. A changed field width has to change this number
// too.
constexpr size_t kToolCreateDataSize = 200;
// Widths in bytes, used both as the fixed size of each text field in the instruction data and as
// the limits tool_create_vpool checks for the name and the symbol.
constexpr size_t kToolNameMax = 32, kToolSymbolMax = 8, kToolUriMax = 128;

// Tag and slot index: the whole data of most slot instructions.
std::array<uint8_t, 12> slot_data(uint64_t tag, uint32_t slot) {
  // The 12 bytes are the 8-byte tag followed by the 4-byte slot.
  return TaggedData<12>(tag).u32(slot).done();
}

// Accounts: global (w), user (s, w), System (-); data: `tag` and the slot.
void fill_global_user_system_ix(Instruction& ix, const Pubkey& program_id, uint64_t tag,
                                const Pubkey& global, const Pubkey& user, uint32_t slot) {
  // A Solana program finds its accounts by position, so the order of this array is part of the
  // instruction's format and cannot be rearranged for tidiness.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(global), M::writable_signer(user), M::readonly(kSystemProgramId)},
      slot_data(tag, slot));
}

// What every tool has once its arguments passed: the call's signer, the slot
// (when the tool takes one) and the global account.
struct ToolStart {
  ToolSigner tool;
  // Stays 0 when the tool takes no slot, which looks the same as a real slot 0. Handlers that pass
  // no slot to start_tool must not use it.
  uint32_t slot = 0;
  // Holds the bump next to the address. The handler that initializes the account passes both on;
  // the others need the address alone.
  ProgramAddress global;
};

// An amount that must be positive, checked once the key pair has loaded.
struct PositiveAmount {
  // Signed, as it comes from the JSON argument, so that zero and negative values can still be told
  // apart and refused before the conversion to an unsigned amount.
  int64_t value = 0;
  // The argument's name as the caller wrote it, used to begin the refusal, as in "sol_amount must
  // be positive."
  std::string_view name;
};

// The common steps after the required arguments are present: the slot's range,
// the key pair (and "dry_run"), the amount, and the global account's address;
// or the reply that refuses the call.
std::expected<ToolStart, std::string> start_tool(const McpEndpoint& endpoint, const Json* arguments,
                                                 std::optional<int64_t> slot,
                                                 std::optional<PositiveAmount> amount = {}) {
  ToolStart start;
  if (slot) {
    // The range has to be checked before the cast below: 4294967295 is the highest slot accepted,
    // and 4294967296 would otherwise wrap to slot 0 and address another pool.
    if (*slot < 0 || *slot > std::numeric_limits<uint32_t>::max()) {
      return std::unexpected("slot must be a non-negative 32-bit integer.");
    }
    start.slot = static_cast<uint32_t>(*slot);
  }
  // The key pair loads after the slot check and before the amount check, so a call with both a bad
  // key pair and a zero amount is told about the key pair.
  auto tool = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!tool) return std::unexpected(tool.error());
  start.tool = std::move(*tool);
  // One is the smallest amount accepted. Later code relies on this when it casts the amount to an
  // unsigned 64-bit value, where -1 would turn into 18446744073709551615.
  if (amount && amount->value < 1) {
    return std::unexpected(std::string(amount->name) + " must be positive.");
  }
  // The address depends on the endpoint's program id, so the same tool call reaches a different
  // global account on a server set up for another program.
  auto global = derive_global_vpool_pda(endpoint.program_id);
  if (!global) return std::unexpected("Failed to derive global PDA.");
  start.global = *global;
  return start;
}

// The tools that take "slot" and nothing else.
std::expected<ToolStart, std::string> start_slot_tool(const McpEndpoint& endpoint,
                                                      const Json* arguments) {
  // Presence is checked here because start_tool takes an empty slot to mean that the tool has
  // none, and would go on with slot 0.
  auto slot = get_mcp_int_arg(arguments, "slot");
  if (!slot) return std::unexpected(format_missing_parameter("slot"));
  return start_tool(endpoint, arguments, slot);
}

// Buying and selling share every step and differ in the side passed to the builder and in the
// amount argument: lamports to spend for a buy, raw token units for a sell.
McpToolOutput trade(const McpEndpoint& endpoint, const Json* arguments, VpoolSide side) {
  const std::string_view amount_name = side == VpoolSide::Buy ? "sol_amount" : "token_amount";
  auto slot = get_mcp_int_arg(arguments, "slot");
  if (!slot) return refusal(format_missing_parameter("slot"));
  // Both arguments are checked for presence before any value is judged, so a call with slot -1 and
  // no amount is told about the missing amount.
  auto amount = get_mcp_int_arg(arguments, amount_name);
  if (!amount) return refusal(format_missing_parameter(amount_name));
  auto start = start_tool(endpoint, arguments, slot, PositiveAmount{*amount, amount_name});
  if (!start) return refusal(start.error());
  Instruction ix;
  // start_tool has already refused amounts below 1, so this cast keeps the value.
  build_vpool_trade_ix(ix, endpoint.program_id, side, start->global.address,
                       start->tool.signer.pubkey, start->slot, static_cast<uint64_t>(*amount),
                       std::nullopt);
  return send_tool_instruction(endpoint, ix, start->tool);
}

// The slot's record as the tools read it, or the reply.
std::expected<VpoolSlot, std::string> read_slot(const McpEndpoint& endpoint,
                                                const ToolStart& start) {
  // A failed request, a missing global account and a slot without a record all end in the same
  // reply here; the separate error codes are dropped. The record is a snapshot, and the pool can
  // change between this read and the moment the transaction lands.
  auto info = fetch_vpool_slot_info(endpoint.client(), start.global.address, start.slot);
  if (!info) return std::unexpected("Could not read that slot from the launchpad global account.");
  return *info;
}

// The tools that take "slot" alone and send one instruction naming the global account and the
// user.
McpToolOutput slot_only_tool(const McpEndpoint& endpoint, const Json* arguments,
                             void (*build)(Instruction&, const Pubkey& program_id,
                                           const Pubkey& global, const Pubkey& user,
                                           uint32_t slot)) {
  // The slot's state is not read on this path: the instruction goes out whatever the slot's status
  // is. A tool that needs a status check or a field of the record has to follow the pattern of
  // tool_graduate_vpool instead.
  auto start = start_slot_tool(endpoint, arguments);
  if (!start) return refusal(start.error());
  Instruction ix;
  // The builder is a plain function pointer, so any function with these five parameters fits.
  // Global and user have the same type, and swapping them in a new builder would still compile.
  build(ix, endpoint.program_id, start->global.address, start->tool.signer.pubkey, start->slot);
  return send_tool_instruction(endpoint, ix, start->tool);
}

// A key argument after the common steps: `missing` when absent, `invalid` when
// it is no key.
struct KeyArgTexts {
  // The views must outlive the call. The callers here pass string literals, which do.
  std::string_view name;
  // A whole sentence and not just a name: these tools add what kind of key they expect, as in
  // "(pubkey)", and so do not use format_missing_parameter.
  std::string_view missing;
  std::string_view invalid;
};

// The tools that take "slot" and one key: the key's presence is checked with
// the slot's, the key itself parsed once the global account is derived.
McpToolOutput slot_and_key_tool(const McpEndpoint& endpoint, const Json* arguments,
                                const KeyArgTexts& texts,
                                void (*build)(Instruction&, const McpEndpoint&, const ToolStart&,
                                              const Pubkey&)) {
  auto slot = get_mcp_int_arg(arguments, "slot");
  if (!slot) return refusal(format_missing_parameter("slot"));
  // Only presence is checked at this point. The text is kept and parsed after start_tool, so a bad
  // slot or key pair is reported ahead of a malformed key.
  auto key_text = get_mcp_string_arg(arguments, texts.name);
  if (!key_text) return refusal(std::string(texts.missing));
  auto start = start_tool(endpoint, arguments, slot);
  if (!start) return refusal(start.error());
  auto key = pubkey_from_base58(*key_text);
  if (!key) return refusal(std::string(texts.invalid));
  Instruction ix;
  // The builder gets the whole ToolStart and picks its accounts from it. This keeps one signature
  // for tools whose instructions order the accounts differently.
  build(ix, endpoint, *start, *key);
  return send_tool_instruction(endpoint, ix, start->tool);
}

}  // namespace

Result<VpoolSlot> fetch_vpool_slot_info(const RpcClient& client, const Pubkey& global,
                                        uint32_t slot_index) {
  // The result has two layers: the outer one fails when the request fails, and the inner one is
  // empty when the node answers that no such account exists. They must be tested in this order,
  // since the inner value can be reached only after a successful answer.
  auto info = rpc_get_account_info(client, global, "confirmed");
  if (!info) return fail(info.error());
  if (!info->has_value()) return fail(Error::GlobalMissing);
  auto slot = vpool_slot_at((*info)->data, slot_index);
  // Reported whenever the account's data yields no record for this index, so the code does not
  // tell an index that is too high from data that ends too early.
  if (!slot) return fail(Error::SlotOutOfRange);
  return *slot;
}

// Writes the fields at fixed offsets: tag at 0, name at 8, symbol at 40, uri at 48, base price at
// 176, slope at 184 and total supply at 192. The accounts are the same three as in
// fill_global_user_system_ix, but the longer data needs its own fill.
void tool_create_vpool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                          const Pubkey& user, const ToolCreateVpoolParams& p) {
  TaggedData<kToolCreateDataSize> data(kVpoolCreateTag);
  // A text field: the text's first `width` bytes, zero-padded.
  auto text = [&data](std::string_view t, size_t width) {
    // The loop runs for the full width whatever the text's length, which keeps the later fields at
    // their offsets. "ABC" as a symbol becomes three letters and five zero bytes; a symbol of
    // eight bytes fills the field and leaves no zero at its end.
    for (size_t i = 0; i < width; ++i) data.u8(i < t.size() ? static_cast<uint8_t>(t[i]) : 0);
  };
  text(p.name, kToolNameMax);
  text(p.symbol, kToolSymbolMax);
  text(p.uri, kToolUriMax);
  // The supply goes last here although the tool's argument list names it before the price and the
  // slope. All three are 64-bit values, so a swapped pair would go unnoticed by the compiler.
  data.u64(p.base_price).u64(p.slope).u64(p.total_supply);
  fill_instruction(
      ix, program_id,
      std::array{M::writable(global), M::writable_signer(user), M::readonly(kSystemProgramId)},
      data.done());
}

void tool_graduate_vpool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                            const Pubkey& user, const Pubkey& mint, uint8_t mint_bump,
                            uint32_t slot) {
  // The data is 13 bytes: the tag's 8, the slot's 4 and one for the mint's bump, which must belong
  // to the mint address passed in.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(global), M::writable_signer(user), M::writable(mint),
                 M::writable(mint), M::readonly(kTokenProgramId), M::readonly(kSystemProgramId)},
      TaggedData<13>(kVpoolGraduateTag).u32(slot).u8(mint_bump).done());
}

void tool_claim_vpool_vested_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                const Pubkey& holder_claim, const Pubkey& real_mint,
                                const Pubkey& user_token, const Pubkey& user, uint32_t slot) {
  // The user signs from the fifth position here, not the second as in the shorter instructions, so
  // the account lists cannot be shared between them.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(global), M::writable(holder_claim), M::writable(real_mint),
                 M::writable(user_token), M::writable_signer(user), M::writable(real_mint),
                 M::readonly(kTokenProgramId), M::readonly(kSystemProgramId)},
      slot_data(kVpoolClaimTag, slot));
}

void tool_claim_vpool_creator_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                 const Pubkey& user, uint32_t slot) {
  // Uses the same accounts and data layout as the farm commit below; the tag alone tells the two
  // instructions apart.
  fill_global_user_system_ix(ix, program_id, kVpoolClaimCreatorTag, global, user, slot);
}

void tool_vpool_farm_commit_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                               const Pubkey& user, uint32_t slot) {
  fill_global_user_system_ix(ix, program_id, kVpoolFarmCommitTag, global, user, slot);
}

void tool_init_vpool_farming_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                const Pubkey& farming_state, const Pubkey& user, uint32_t slot) {
  // The farming state is writable but does not sign, and nothing here creates it, so the account
  // has to exist before this instruction is sent.
  fill_instruction(ix, program_id,
                   std::array{M::writable(global), M::writable(farming_state),
                              M::writable_signer(user), M::readonly(kSystemProgramId)},
                   slot_data(kVpoolFarmInitTag, slot));
}

McpToolOutput tool_init_vpool_global(const McpEndpoint& endpoint, const Json* arguments) {
  // No slot and no amount: of the common steps, only the key pair and the global address remain.
  auto start = start_tool(endpoint, arguments, std::nullopt);
  if (!start) return refusal(start.error());
  Instruction ix;
  // The bump has to be the one found together with this address, which is why both come from the
  // same derivation in start_tool.
  build_init_vpool_global_ix(ix, endpoint.program_id, start->global.address,
                             start->tool.signer.pubkey, kSystemProgramId, start->global.bump);
  return send_tool_instruction(endpoint, ix, start->tool);
}

McpToolOutput tool_create_vpool(const McpEndpoint& endpoint, const Json* arguments) {
  // All five required arguments are looked up before any value is checked, so a call with an empty
  // name and no slope is told about the slope first.
  auto name = get_mcp_string_arg(arguments, "name");
  if (!name) return refusal(format_missing_parameter("name"));
  auto symbol = get_mcp_string_arg(arguments, "symbol");
  if (!symbol) return refusal(format_missing_parameter("symbol"));
  auto supply = get_mcp_int_arg(arguments, "total_supply");
  if (!supply) return refusal(format_missing_parameter("total_supply"));
  auto base_price = get_mcp_int_arg(arguments, "base_price");
  if (!base_price) return refusal(format_missing_parameter("base_price"));
  auto slope = get_mcp_int_arg(arguments, "slope");
  if (!slope) return refusal(format_missing_parameter("slope"));
  // size() counts bytes, the unit of the field in the instruction. Eleven characters of three
  // bytes each make 33 and are refused, although they are far fewer than 32 characters.
  if (name->empty() || name->size() > kToolNameMax) {
    return refusal("name must be 1-32 characters.");
  }
  if (symbol->empty() || symbol->size() > kToolSymbolMax) {
    return refusal("symbol must be 1-8 characters.");
  }
  // The three numbers must be at least 1. This also keeps the casts to unsigned below from turning
  // a negative argument into a huge price or supply.
  if (*supply < 1) return refusal("total_supply must be positive.");
  if (*base_price < 1) return refusal("base_price must be positive.");
  if (*slope < 1) return refusal("slope must be positive.");
  // The value checks above come before the key pair is loaded, unlike in trade, where the amount
  // is judged after it.
  auto start = start_tool(endpoint, arguments, std::nullopt);
  if (!start) return refusal(start.error());
  Instruction ix;
  // The designated initializers name each field, which guards against mixing up the three numbers
  // of equal type. The uri is the one optional argument, and its length is not checked here: the
  // builder keeps the first 128 bytes.
  tool_create_vpool_ix(ix, endpoint.program_id, start->global.address, start->tool.signer.pubkey,
                       {.name = *name,
                        .symbol = *symbol,
                        .uri = get_mcp_string_arg(arguments, "uri").value_or(""),
                        .base_price = static_cast<uint64_t>(*base_price),
                        .slope = static_cast<uint64_t>(*slope),
                        .total_supply = static_cast<uint64_t>(*supply)});
  return send_tool_instruction(endpoint, ix, start->tool);
}

McpToolOutput tool_buy_vpool_tokens(const McpEndpoint& endpoint, const Json* arguments) {
  return trade(endpoint, arguments, VpoolSide::Buy);
}

McpToolOutput tool_sell_vpool_tokens(const McpEndpoint& endpoint, const Json* arguments) {
  return trade(endpoint, arguments, VpoolSide::Sell);
}

McpToolOutput tool_graduate_vpool(const McpEndpoint& endpoint, const Json* arguments) {
  auto start = start_slot_tool(endpoint, arguments);
  if (!start) return refusal(start.error());
  // The slot index alone is not enough: the mint's address is derived from the pool id, which is
  // stored in the slot's record.
  auto slot = read_slot(endpoint, *start);
  if (!slot) return refusal(slot.error());
  // The status is a raw byte in the record, so the enum value is cast for the comparison. Every
  // status other than active is refused here, before an instruction is built.
  if (slot->status != static_cast<uint8_t>(VpoolStatus::Active)) {
    return refusal("Slot is not ACTIVE: only an active pool can graduate.");
  }
  // Deriving from the pool id ties the mint to the launch and not to the slot's position in the
  // account.
  auto mint = derive_vpool_mint_pda(endpoint.program_id, slot->pool_id);
  if (!mint) return refusal("Failed to derive the mint PDA.");
  Instruction ix;
  tool_graduate_vpool_ix(ix, endpoint.program_id, start->global.address, start->tool.signer.pubkey,
                         mint->address, mint->bump, start->slot);
  return send_tool_instruction(endpoint, ix, start->tool);
}

McpToolOutput tool_claim_vpool_vested(const McpEndpoint& endpoint, const Json* arguments) {
  auto start = start_slot_tool(endpoint, arguments);
  if (!start) return refusal(start.error());
  auto slot = read_slot(endpoint, *start);
  if (!slot) return refusal(slot.error());
  // Any status but graduated is refused. The check also comes before real_mint is used to derive
  // the user's token account.
  if (slot->status != static_cast<uint8_t>(VpoolStatus::Graduated)) {
    return refusal("Slot is not GRADUATED: there is nothing to claim yet.");
  }
  // A reference into start, which lives until the function returns, so it stays valid for both
  // builders and the send.
  const Pubkey& user = start->tool.signer.pubkey;
  // The claim account is derived from the pool and the user together, so two holders of one pool
  // have separate claim accounts.
  auto claim = derive_vpool_holder_claim_pda(endpoint.program_id, slot->pool_id, user);
  if (!claim) return refusal("Failed to derive the claim PDA.");
  auto user_token = derive_token_ata(user, slot->real_mint);
  if (!user_token) return refusal("Failed to derive the token account.");

  // Holds one or two instructions, sent as a single transaction. They run in the order added and
  // succeed or fail together, so a failed claim also undoes the creation of the token account.
  std::vector<Instruction> ixs;
  // The claim pays into the user's account of the token: create it first when
  // the node says it does not exist; an unreadable answer leaves it to the
  // program.
  auto existing = rpc_get_account_info(endpoint.client(), *user_token, "confirmed");
  // Three outcomes are possible: a failed request adds nothing, an existing account adds nothing,
  // and only a successful answer without an account adds the creation.
  if (existing && !existing->has_value()) {
    // The idempotent form does not fail if the account appears between the read above and the
    // transaction's landing. The user is passed twice, as the one who pays and as the owner of the
    // new account.
    build_ata_create_idempotent_ix(ixs.emplace_back(), user, user, slot->real_mint,
                                   kTokenProgramId);
  }
  // Must come after the creation, because the claim names the token account that the first
  // instruction may have to create.
  tool_claim_vpool_vested_ix(ixs.emplace_back(), endpoint.program_id, start->global.address,
                             claim->address, slot->real_mint, *user_token, user, start->slot);
  return send_tool_transaction(endpoint, ixs, start->tool);
}

McpToolOutput tool_claim_vpool_creator(const McpEndpoint& endpoint, const Json* arguments) {
  // Sends without looking at the slot's status first, as do the flush and farm-commit tools, which
  // go through the same helper.
  return slot_only_tool(endpoint, arguments, tool_claim_vpool_creator_ix);
}

McpToolOutput tool_flush_vpool(const McpEndpoint& endpoint, const Json* arguments) {
  return slot_only_tool(endpoint, arguments, build_vpool_flush_ix);
}

McpToolOutput tool_vpool_farm_commit(const McpEndpoint& endpoint, const Json* arguments) {
  return slot_only_tool(endpoint, arguments, tool_vpool_farm_commit_ix);
}

McpToolOutput tool_init_vpool_farming(const McpEndpoint& endpoint, const Json* arguments) {
  return slot_and_key_tool(
      endpoint, arguments,
      {"farming_state",
       "Missing required parameter: farming_state (pubkey "
       "of pre-created account)",
       "Invalid farming_state pubkey."},
      [](Instruction& ix, const McpEndpoint& e, const ToolStart& s, const Pubkey& farming_state) {
        // The lambda captures nothing, which is what lets it convert to the plain function pointer
        // the helper takes. It must stay so: anything it needs has to come through its parameters.
        tool_init_vpool_farming_ix(ix, e.program_id, s.global.address, farming_state,
                                   s.tool.signer.pubkey, s.slot);
      });
}

McpToolOutput tool_delegate_vpool_creator(const McpEndpoint& endpoint, const Json* arguments) {
  return slot_and_key_tool(
      endpoint, arguments,
      {"new_authority", "Missing required parameter: new_authority (pubkey)",
       "Invalid new_authority pubkey."},
      [](Instruction& ix, const McpEndpoint& e, const ToolStart& s, const Pubkey& new_authority) {
        // The signer is the key pair loaded for this call, while the new authority is known only
        // by its address; no key pair is loaded for it.
        build_vpool_delegate_creator_ix(ix, e.program_id, s.global.address, s.tool.signer.pubkey,
                                        new_authority, s.slot);
      });
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> vpool_tx_tools() {
  // The array is static because the returned span only points at it. Each schema is one JSON text
  // joined from adjacent literals, so a lost comma or brace still compiles and shows up only when
  // the list is parsed. A row's "required" names must match the arguments its handler refuses to
  // do without; "keypair" and "dry_run" are optional in every row.
  static constexpr McpTool kTools[] = {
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
  };
  // The array converts to a span over its rows, with nothing copied, so a row added above is
  // published without a count to update.
  return kTools;
}

}  // namespace vmr::mcp

/*
 * Turns the JSON arguments of six tools into migration transactions. A handler checks its
 * arguments, loads the signer, works out the addresses it needs, fills one Instruction and passes
 * it to send_tool_instruction. Create derives the pool address from the two mints, while the other
 * five take that address from the caller and go through open_migration_call, which also reads the
 * pool account for all of them but pause. The mints and vaults used after that come from the
 * decoded pool, not from the arguments. A failed step ends the call with a reply before anything
 * is sent.
 */
#include "mcp/tools_migrate_tx.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/accounts/migration_account.hpp"
#include "core/instruction_data.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "protocol/migrate/addresses.hpp"
#include "protocol/migrate/instructions.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

constexpr std::string_view kUserOldAtaFailed = "Failed to derive user old token ATA.";
// Deposit and claim use this text too, because they derive only the new-token account and so
// bypass user_token_accounts; the failure reads the same from every tool.
constexpr std::string_view kUserNewAtaFailed = "Failed to derive user new token ATA.";

// What the tools with a "migration" argument hold once their common steps pass.
struct MigrationCall {
  // Wraps the key, so the public key is reached as `call.signer.signer.pubkey`; the whole wrapper
  // goes to send_tool_instruction.
  ToolSigner signer;
  Pubkey pool_address;
  // Stays value-initialized when the account is not read, so its mints and vaults mean something
  // only after a call with `read_pool` true.
  MigrationPool pool;  // not read for pause
};

// The common steps: "migration", then `own_checks` (the tool's own arguments; a reply text ends the
// tool), the signer (with "dry_run"), the address and, with `read_pool`, the pool account.
template <class OwnChecks>
std::expected<MigrationCall, std::string> open_migration_call(const McpEndpoint& endpoint,
                                                              const Json* arguments, bool read_pool,
                                                              OwnChecks own_checks) {
  auto text = get_mcp_string_arg(arguments, "migration");
  if (!text) return std::unexpected(format_missing_parameter("migration"));
  // Runs before the key is loaded and before the RPC read, so a bad argument costs neither. The
  // order also settles which reply is given: with both a bad amount and a bad address, the caller
  // hears about the amount.
  if (std::optional<std::string> refusal = own_checks()) return std::unexpected(*refusal);
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return std::unexpected(signer.error());
  // Only the presence of the text was checked above; it is decoded after the signer, so a keypair
  // problem is reported ahead of a malformed address.
  auto address = pubkey_from_base58(*text);
  if (!address) return std::unexpected(std::string("Invalid migration address."));
  MigrationCall call{std::move(*signer), *address, {}};
  // Pause leaves here: its instruction needs only the pool address and the signer, so it works
  // without fetching or decoding the account.
  if (!read_pool) return call;
  auto account =
      rpc_get_program_account(endpoint.client(), *address, endpoint.program_id, std::nullopt);
  // The result has two layers: the outer one is empty when the read failed, the inner one when the
  // read worked but found no account. The outer layer must be tested first, since the inner one
  // exists only on success.
  if (!account) return std::unexpected(std::string("Failed to fetch migration pool."));
  if (!account->has_value()) return std::unexpected(std::string("Migration pool not found."));
  auto pool = parse_migration_pool_account((*account)->data);
  if (!pool) return std::unexpected(std::string("Failed to parse migration pool."));
  call.pool = *pool;
  return call;
}

// For claim and close, whose only argument of their own is "migration"; an empty optional means
// "carry on".
std::optional<std::string> no_own_checks() { return std::nullopt; }

// "amount" of deposit and execute: a JSON integer of at least 1.
std::optional<std::string> check_amount(const Json* arguments, uint64_t& amount) {
  auto value = get_mcp_int_arg(arguments, "amount");
  if (!value) return format_missing_parameter("amount");
  // Tested while the value is still signed. After the cast below, -1 would be 18446744073709551615
  // and pass as a huge amount.
  if (*value < 1) return std::string("amount must be > 0");
  // Written through the reference only on success. The handlers capture their local `amount` in
  // the lambda and read it after open_migration_call has succeeded, so they never use the initial
  // 0.
  amount = static_cast<uint64_t>(*value);
  return std::nullopt;
}

// The signer's token accounts of the pool's old and new mints, or the reply naming the one that
// could not be derived.
std::expected<std::pair<Pubkey, Pubkey>, std::string> user_token_accounts(
    const MigrationCall& call) {
  // Both addresses depend on the signer and on the mints read from the pool, so `call` must have
  // been opened with `read_pool` true.
  auto user_old = derive_token_ata(call.signer.signer.pubkey, call.pool.old_mint);
  if (!user_old) return std::unexpected(std::string(kUserOldAtaFailed));
  auto user_new = derive_token_ata(call.signer.signer.pubkey, call.pool.new_mint);
  if (!user_new) return std::unexpected(std::string(kUserNewAtaFailed));
  return std::pair{*user_old, *user_new};
}

}  // namespace

// Maps a type to the flag byte that tool_create_migration_ix writes directly after the type byte.
uint8_t tool_migration_type_flags(uint8_t migration_type) {
  switch (migration_type) {
    case 3:
    case 10:
      return kMigFlagVest;
    case 4:
      return kMigFlagDecay;
    case 5:
      return kMigFlagBurn;
    case 8:
      return kMigFlagGated;
    case 9:
      return kMigFlagWlcap;
    case 11:
      // The one type with two flags, joined with a bitwise or, so each flag has to keep a bit of
      // its own.
      return kMigFlagVest | kMigFlagBurn;
    case 12:
      return kMigFlagSol;
    // Within the accepted range 0-12 this covers types 0, 1, 2, 6 and 7; they are valid types that
    // carry no flag.
    default:
      return 0;
  }
}

void tool_create_migration_ix(Instruction& ix, const Pubkey& program_id,
                              const ToolCreateMigrationAccounts& a, uint8_t migration_type,
                              const std::array<uint64_t, 5>& params) {
  // The size is the sum of the writes: 8 for the tag, 1 for the type, 1 for the flags, 6 zeros and
  // 5 x 8 for the parameters, 56 in all. Changing a field means changing this number too.
  InstructionData<56> data;
  data.u64(kMigrationCreateTag).u8(migration_type).u8(tool_migration_type_flags(migration_type));
  // Fills bytes 10 to 15, so the first parameter starts at offset 16, a multiple of 8.
  for (int i = 0; i < 6; ++i) data.u8(0);
  for (uint64_t p : params) data.u64(p);
  // The accounts are identified by position, so their order is part of the format. The creator is
  // writable as well as a signer, and here the System program comes before the token program, the
  // reverse of tool_close_migration_ix.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.pool), M::readonly(a.old_mint), M::readonly(a.new_mint),
                 M::writable(a.old_vault), M::writable(a.new_vault), M::writable_signer(a.creator),
                 M::readonly(kSystemProgramId), M::readonly(kTokenProgramId)},
      data.done());
}

void tool_close_migration_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                             const Pubkey& old_vault, const Pubkey& new_vault,
                             const Pubkey& user_old_token, const Pubkey& user_new_token,
                             const Pubkey& user) {
  // The tag is the whole payload; everything specific to the call is in the account list.
  InstructionData<8> data;
  data.u64(kMigrationCloseTag);
  // Both vaults and both user token accounts are writable, so token balances on either side can
  // change in this one instruction.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::writable(old_vault), M::writable(new_vault),
                 M::writable(user_old_token), M::writable(user_new_token), M::writable_signer(user),
                 M::readonly(kTokenProgramId), M::readonly(kSystemProgramId)},
      data.done());
}

McpToolOutput tool_create_migration(const McpEndpoint& endpoint, const Json* arguments) {
  auto old_text = get_mcp_string_arg(arguments, "old_mint");
  if (!old_text) return refusal(format_missing_parameter("old_mint"));
  auto new_text = get_mcp_string_arg(arguments, "new_mint");
  if (!new_text) return refusal(format_missing_parameter("new_mint"));
  auto type = get_mcp_int_arg(arguments, "mig_type");
  if (!type) return refusal(format_missing_parameter("mig_type"));
  // This bound also makes the later cast to uint8_t exact; without it a type of 259 would be sent
  // as 3.
  if (*type < 0 || *type > 12) return refusal("mig_type must be 0-12");
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  auto old_mint = pubkey_from_base58(*old_text);
  if (!old_mint) return refusal("Invalid old_mint address.");
  auto new_mint = pubkey_from_base58(*new_text);
  if (!new_mint) return refusal("Invalid new_mint address.");

  // Starts as five zeros, so a missing "params", one that is not an array, or a short list leaves
  // the remaining parameters at 0.
  std::array<uint64_t, 5> params{};
  if (arguments != nullptr && arguments->is_object()) {
    auto list = arguments->find("params");
    if (list != arguments->end() && list->is_array()) {
      // Stops at the shorter of the two lengths: [7, 9] gives {7, 9, 0, 0, 0}, and a sixth element
      // is never looked at.
      for (size_t i = 0; i < params.size() && i < list->size(); ++i) {
        const Json& element = (*list)[i];
        // Tested first because is_number_integer is also true for unsigned values. Reading those
        // as uint64_t keeps the range above the int64_t maximum, which the signed branch could not
        // hold.
        if (element.is_number_unsigned()) {
          params[i] = element.get<uint64_t>();
        } else if (element.is_number_integer()) {
          // Refuses the whole call, since a cast would turn -1 into the largest 64-bit value.
          if (element.get<int64_t>() < 0) {
            return refusal("params must be non-negative integers.");
          }
          params[i] = static_cast<uint64_t>(element.get<int64_t>());
        }
      }
    }
  }

  // The address follows from the program and the two mints in this order, so the same pair leads
  // to the same pool address on each call, and swapped mints are separate inputs.
  auto pool = derive_migration_pool_pda(endpoint.program_id, *old_mint, *new_mint);
  if (!pool) return refusal("Failed to derive migration PDA.");
  // The vaults are the token accounts owned by the pool address itself, one per mint, which is why
  // the pool has to be derived first.
  auto old_vault = derive_token_ata(pool->address, *old_mint);
  if (!old_vault) return refusal("Failed to derive old vault ATA.");
  auto new_vault = derive_token_ata(pool->address, *new_mint);
  if (!new_vault) return refusal("Failed to derive new vault ATA.");
  Instruction ix;
  tool_create_migration_ix(
      ix, endpoint.program_id,
      {pool->address, *old_mint, *new_mint, *old_vault, *new_vault, signer->signer.pubkey},
      static_cast<uint8_t>(*type), params);
  return send_tool_instruction(endpoint, ix, *signer);
}

McpToolOutput tool_deposit_migration(const McpEndpoint& endpoint, const Json* arguments) {
  uint64_t amount = 0;
  // The lambda fills `amount` during the common steps, before the pool is read.
  auto call = open_migration_call(endpoint, arguments, true,
                                  [&] { return check_amount(arguments, amount); });
  if (!call) return refusal(call.error());
  const Pubkey& me = call->signer.signer.pubkey;
  // A deposit moves only new tokens, from the signer's account into the pool's new vault, so the
  // old mint plays no part.
  auto source = derive_token_ata(me, call->pool.new_mint);
  if (!source) return refusal(std::string(kUserNewAtaFailed));
  Instruction ix;
  build_migration_deposit_ix(ix, endpoint.program_id, call->pool_address, call->pool.new_vault,
                             *source, me, amount);
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_execute_migration(const McpEndpoint& endpoint, const Json* arguments) {
  uint64_t amount = 0;
  auto call = open_migration_call(endpoint, arguments, true,
                                  [&] { return check_amount(arguments, amount); });
  if (!call) return refusal(call.error());
  // Optional: when absent it becomes 0.
  const int64_t min_out = get_mcp_int_arg(arguments, "min_out").value_or(0);
  auto users = user_token_accounts(*call);
  if (!users) return refusal(users.error());
  // The names refer into `users`, which therefore has to stay alive until the instruction is
  // built.
  const auto& [user_old, user_new] = *users;
  Instruction ix;
  // A negative minimum is sent as 0; cast directly, -1 would demand more tokens than any swap
  // could return.
  build_migration_swap_ix(ix, endpoint.program_id, call->pool_address, call->pool.old_vault,
                          call->pool.new_vault, user_old, user_new, call->signer.signer.pubkey,
                          amount, min_out > 0 ? static_cast<uint64_t>(min_out) : 0);
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_claim_migration_vested(const McpEndpoint& endpoint, const Json* arguments) {
  auto call = open_migration_call(endpoint, arguments, true, no_own_checks);
  if (!call) return refusal(call.error());
  const Pubkey& me = call->signer.signer.pubkey;
  // The claim record is derived from the pool and the signer together, so a claim reaches only the
  // record belonging to the loaded key.
  auto record = derive_migration_claim_pda(endpoint.program_id, call->pool_address, me);
  if (!record) return refusal("Failed to derive claim PDA.");
  auto user_new = derive_token_ata(me, call->pool.new_mint);
  if (!user_new) return refusal(std::string(kUserNewAtaFailed));
  Instruction ix;
  build_migration_claim_ix(ix, endpoint.program_id, call->pool_address, record->address,
                           call->pool.new_vault, *user_new, me);
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_pause_migration(const McpEndpoint& endpoint, const Json* arguments) {
  bool paused = false;
  auto call = open_migration_call(endpoint, arguments, false, [&]() -> std::optional<std::string> {
    // Two layers again: an error for an argument that cannot be used, and an empty optional for
    // one left out.
    auto read = get_mcp_bool_arg(arguments, "paused");
    if (!read) return read.error();
    // Leaving "paused" out means false, so a call with only "migration" resumes the pool rather
    // than pausing it.
    paused = read->value_or(false);
    return std::nullopt;
  });
  if (!call) return refusal(call.error());
  Instruction ix;
  build_migration_pause_ix(ix, endpoint.program_id, call->pool_address, call->signer.signer.pubkey,
                           paused);
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_close_migration(const McpEndpoint& endpoint, const Json* arguments) {
  auto call = open_migration_call(endpoint, arguments, true, no_own_checks);
  if (!call) return refusal(call.error());
  // Close names both of the signer's token accounts, so failing to derive either one ends the
  // call.
  auto users = user_token_accounts(*call);
  if (!users) return refusal(users.error());
  const auto& [user_old, user_new] = *users;
  Instruction ix;
  tool_close_migration_ix(ix, endpoint.program_id, call->pool_address, call->pool.old_vault,
                          call->pool.new_vault, user_old, user_new, call->signer.signer.pubkey);
  return send_tool_instruction(endpoint, ix, call->signer);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> migrate_tx_tools() {
  // Static storage keeps the rows alive after the return, because the span only points at them.
  // Each row ties a name and schema to its handler; the handlers check required arguments
  // themselves, so a change to "required" has to be made in both places.
  static constexpr McpTool kTools[] = {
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
  };
  return kTools;
}

}  // namespace vmr::mcp

/*
 * Builds and sends the three AI fee instructions for a pool: one to set up its manager, one to
 * push a fee, one to set the fee bounds. A handler checks its own arguments first, then hands the
 * pool text and a small callback to a shared helper that loads the signer, decodes the address,
 * runs the callback and sends the result. The instruction builders do no checking, so the range
 * and order rules live in the handlers. The handlers reach a client through the table at the end.
 */
#include "mcp/tools_aifee.hpp"

#include <array>
#include <functional>
#include <string>

#include "core/instruction_data.hpp"
#include "protocol/aifee/instructions.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// What every AI fee tool does after its own checks: the signer, the pool, then the send of the
// instruction `build` makes for them.
McpToolOutput send_for_pool(
    const McpEndpoint& endpoint, const Json* arguments, std::string_view pool_text,
    const std::function<void(Instruction&, const Pubkey&, const Pubkey&)>& build) {
  // The key pair is loaded before the pool text is decoded, so a call with both a bad key pair and
  // a bad address gets the key pair reply. The tests pin this order.
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  auto pool = pubkey_from_base58(pool_text);
  if (!pool) return refusal("Invalid pool address.");
  Instruction ix;
  // The callback runs here, before the helper returns, which is why the handlers' lambdas may
  // capture their locals and the endpoint by reference. The signer's own key is passed as the
  // user, so the account that signs is the one the instruction names.
  build(ix, *pool, signer->signer.pubkey);
  return send_tool_instruction(endpoint, ix, *signer);
}

}  // namespace

void tool_init_ai_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& user) {
  // The pool comes first and the user second, the order in which the program sees them. The 8
  // bytes reserved for the data are filled by the tag alone.
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(user)},
                   InstructionData<8>().u64(kAiFeeInitTag).done());
}

void tool_update_ai_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                           const Pubkey& user, uint64_t fee_bps) {
  // The buffer size must match what is written: 8 bytes of tag and 8 of fee make 16. The fee is
  // written as given, so 70000 goes out whole although it doesn't fit in 16 bits.
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(user)},
                   InstructionData<16>().u64(kAiFeeUpdateTag).u64(fee_bps).done());
}

void tool_config_ai_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                           const Pubkey& user, uint64_t min_fee, uint64_t max_fee) {
  // Tag, minimum and maximum take 8 bytes each, 24 in all. Both bounds have the same type, so
  // swapping them would still compile but would send the maximum at offset 8.
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(user)},
                   InstructionData<24>().u64(kAiFeeConfigTag).u64(min_fee).u64(max_fee).done());
}

McpToolOutput tool_init_ai_fee(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool = get_mcp_string_arg(arguments, "pool");
  if (!pool) return refusal(format_missing_parameter("pool"));
  return send_for_pool(endpoint, arguments, *pool,
                       [&](Instruction& ix, const Pubkey& pool_key, const Pubkey& user) {
                         tool_init_ai_fee_ix(ix, endpoint.program_id, pool_key, user);
                       });
}

McpToolOutput tool_update_ai_fee(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool = get_mcp_string_arg(arguments, "pool");
  if (!pool) return refusal(format_missing_parameter("pool"));
  // An argument of the wrong type counts as missing: the string "25" gets the missing parameter
  // reply for fee_bps and is not converted.
  auto fee = get_mcp_int_arg(arguments, "fee_bps");
  if (!fee) return refusal(format_missing_parameter("fee_bps"));
  // The sign has to be tested before the cast below, because -1 as a uint64_t becomes
  // 18446744073709551615. Zero is accepted.
  if (*fee < 0) return refusal("fee_bps must be >= 0");
  return send_for_pool(
      endpoint, arguments, *pool, [&](Instruction& ix, const Pubkey& pool_key, const Pubkey& user) {
        tool_update_ai_fee_ix(ix, endpoint.program_id, pool_key, user, static_cast<uint64_t>(*fee));
      });
}

McpToolOutput tool_config_ai_fee(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool = get_mcp_string_arg(arguments, "pool");
  if (!pool) return refusal(format_missing_parameter("pool"));
  // Each bound is read and sign-checked before the next is looked at. A call with min_fee -1 and
  // no max_fee is therefore told about the negative minimum, not the missing maximum.
  auto min_fee = get_mcp_int_arg(arguments, "min_fee");
  if (!min_fee) return refusal(format_missing_parameter("min_fee"));
  if (*min_fee < 0) return refusal("min_fee must be >= 0");
  auto max_fee = get_mcp_int_arg(arguments, "max_fee");
  if (!max_fee) return refusal(format_missing_parameter("max_fee"));
  if (*max_fee < 0) return refusal("max_fee must be >= 0");
  // Equal bounds pass, so 100 and 100 are sent, while 101 and 100 are refused before the key pair
  // is loaded.
  if (*max_fee < *min_fee) return refusal("min_fee must be <= max_fee");
  return send_for_pool(
      endpoint, arguments, *pool, [&](Instruction& ix, const Pubkey& pool_key, const Pubkey& user) {
        tool_config_ai_fee_ix(ix, endpoint.program_id, pool_key, user,
                              static_cast<uint64_t>(*min_fee), static_cast<uint64_t>(*max_fee));
      });
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> aifee_tools() {
  // The array is static because the returned span only points at it; a local array would be gone
  // once the function returned. Each schema's required list should stay in step with the arguments
  // its handler refuses to go without.
  static constexpr McpTool kTools[] = {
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
  return kTools;
}

}  // namespace vmr::mcp

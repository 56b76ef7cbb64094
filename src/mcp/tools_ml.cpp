/*
 * Builds and sends the transactions that create, configure, train, apply and log a pool's ML
 * brain. Creation generates a new key pair whose public key becomes the brain's address. The other
 * four handlers take that address and go through open_brain_call, which loads the signer and
 * decodes the brain account; the pool then comes from the stored account, so the caller never
 * names it. Numeric arguments are range-checked as signed 64-bit values before being narrowed to
 * the instruction's field sizes. Apart from the apply instruction, the byte layouts are written
 * here.
 */
#include "mcp/tools_ml.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/accounts/ml_account.hpp"
#include "core/clock.hpp"
#include "core/instruction_data.hpp"
#include "core/keypair_source.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "protocol/ml/instructions.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// Largest value of the u16 fields that bounds, steps, weights and iteration counts are sent in.
constexpr int64_t kU16Max = 65535;
// The three defaults are repeated as "default" in the schemas of ml_tools, so a change here has to
// be made there as well.
constexpr int64_t kDefaultFeeStep = 5;
constexpr int64_t kDefaultAmpStep = 50;
constexpr int64_t kDefaultMaxIters = 50;
// The refusal text and the schema of apply_ml_action spell out the codes 0 to 8 and have to change
// together with this limit.
constexpr int64_t kMaxAction = 8;
constexpr int64_t kWeightTotal = 100;
// The order has to match MlWeights as tool_config_ml_brain fills it and tool_ml_config_ix writes
// it, because names and weights are paired by index alone.
constexpr std::string_view kWeightNames[] = {"w_stability", "w_volume", "w_traders", "w_tvl",
                                             "w_fees"};

// What the tools that take a brain share: the signer (with "dry_run"), the brain address and its
// decoded account (in this order), or the reply text.
struct BrainCall {
  ToolSigner signer;
  Pubkey brain;
  // Supplies the pool address to the four handlers, and to config also the current switches and
  // weights.
  MlBrain account;
};
std::expected<BrainCall, std::string> open_brain_call(const McpEndpoint& endpoint,
                                                      const Json* arguments,
                                                      std::string_view brain_text) {
  // Loaded before the address is decoded or the network is used, so a keypair problem is the first
  // one reported.
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!signer) return std::unexpected(signer.error());
  auto brain = pubkey_from_base58(brain_text);
  if (!brain) return std::unexpected(std::string("Invalid brain address."));
  auto account =
      rpc_get_program_account(endpoint.client(), *brain, endpoint.program_id, std::nullopt);
  // Has to come before the general failure test below, which would otherwise catch this error too
  // and hide that the address belongs to something other than this program's account.
  if (!account && account.error() == Error::InvalidAccountData) {
    return std::unexpected(format_not_program_account(*brain, endpoint.program_id));
  }
  if (!account) return std::unexpected(std::string("Failed to fetch brain data from RPC."));
  // The read itself succeeded here; the empty inner optional means that nothing exists at the
  // address.
  if (!account->has_value()) return std::unexpected(std::string("ML Brain account not found."));
  auto decoded = parse_ml_brain_account((*account)->data);
  if (!decoded) return std::unexpected(std::string("Failed to parse ML Brain data."));
  return BrainCall{std::move(*signer), *brain, *decoded};
}

}  // namespace

void tool_ml_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                     const Pubkey& pool, const Pubkey& user, const ToolMlBounds& bounds) {
  // The brain signs alongside the user, so whoever sends this must supply the brain's key pair
  // too. The payload adds up to 72 bytes: 8 for the tag, 1 for the stable flag, 12 for six u16
  // bounds and steps, 1 zero byte, 48 for six u64 values and 2 for the last u16. The values after
  // the steps are fixed and cannot be set through the tool.
  fill_instruction(ix, program_id,
                   std::array{M::writable_signer(brain), M::readonly(pool),
                              M::writable_signer(user), M::readonly(kSystemProgramId)},
                   InstructionData<72>()
                       .u64(kMlInitTag)
                       .u8(bounds.is_stable ? 1 : 0)
                       .u16(bounds.min_fee)
                       .u16(bounds.max_fee)
                       .u16(bounds.min_amp)
                       .u16(bounds.max_amp)
                       .u16(bounds.fee_step)
                       .u16(bounds.amp_step)
                       .u8(0)
                       .u64(0)
                       .u64(1'000'000'000)
                       .u64(1'000'000)
                       .u64(1'000'000)
                       .u64(1'000'000'000)
                       .u64(1'000'000)
                       .u16(0)
                       .done());
}

void tool_ml_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                       const Pubkey& pool, const Pubkey& user, bool enabled, bool auto_apply,
                       const MlWeights& weights) {
  // The brain is writable but does not sign; the user's signature is enough. Both switches and all
  // five weights are sent each time, so the caller must pass current values for whatever should
  // stay as it is. The size is 8 + 1 + 1 + 5 x 2 = 20 bytes.
  fill_instruction(ix, program_id,
                   std::array{M::writable(brain), M::readonly(pool), M::readonly_signer(user)},
                   InstructionData<20>()
                       .u64(kMlConfigTag)
                       .u8(enabled ? 1 : 0)
                       .u8(auto_apply ? 1 : 0)
                       .u16(weights[0])
                       .u16(weights[1])
                       .u16(weights[2])
                       .u16(weights[3])
                       .u16(weights[4])
                       .done());
}

void tool_ml_train_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                      const Pubkey& pool, const Pubkey& user, uint16_t max_iters,
                      uint64_t now_unix_seconds) {
  // Unlike the config and log instructions, this one marks the pool writable. The zero u32 and u16
  // fill the 6 bytes after the iteration count, which puts the time at offset 16 and the total at
  // 24 bytes.
  fill_instruction(ix, program_id,
                   std::array{M::writable(brain), M::writable(pool), M::readonly_signer(user)},
                   InstructionData<24>()
                       .u64(kMlTrainTag)
                       .u16(max_iters)
                       .u32(0)
                       .u16(0)
                       .u64(now_unix_seconds)
                       .done());
}

void tool_ml_log_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                    const Pubkey& pool, const Pubkey& user) {
  // The tag alone is the payload, and no account is marked writable, the user included.
  fill_instruction(ix, program_id,
                   std::array{M::readonly(brain), M::readonly(pool), M::readonly_signer(user)},
                   InstructionData<8>().u64(kToolMlLogTag).done());
}

McpToolOutput tool_init_ml_brain(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto min_fee = get_mcp_int_arg(arguments, "min_fee");
  if (!min_fee) return refusal(format_missing_parameter("min_fee"));
  auto max_fee = get_mcp_int_arg(arguments, "max_fee");
  if (!max_fee) return refusal(format_missing_parameter("max_fee"));
  auto min_amp = get_mcp_int_arg(arguments, "min_amp");
  if (!min_amp) return refusal(format_missing_parameter("min_amp"));
  auto max_amp = get_mcp_int_arg(arguments, "max_amp");
  if (!max_amp) return refusal(format_missing_parameter("max_amp"));
  // These signed checks run before any cast, since -1 narrowed to u16 would become 65535 and look
  // like a valid bound.
  if (*min_fee < 0 || *max_fee < 0) return refusal("min_fee and max_fee must be non-negative.");
  // Equal bounds are accepted, which leaves a range of one value. The comparison also allows the
  // later size check to look only at the maximums.
  if (*max_fee < *min_fee) return refusal("min_fee must be <= max_fee.");
  if (*min_amp < 1 || *max_amp < 1) return refusal("min_amp and max_amp must be >= 1.");
  if (*max_amp < *min_amp) return refusal("min_amp must be <= max_amp.");
  // An unusable value is refused, while a missing one comes back as an empty optional and is read
  // as false further down.
  auto is_stable = get_mcp_bool_arg(arguments, "is_stable");
  if (!is_stable) return refusal(is_stable.error());
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!signer) return refusal(signer.error());
  auto pool = pubkey_from_base58(*pool_text);
  if (!pool) return refusal("Invalid pool address.");
  // Every successful call makes a new brain address, so running the tool twice for one pool gives
  // two different addresses. A failure here is passed on as an error through fail, not as a reply
  // text.
  auto brain = generate_keypair(endpoint.seams);
  if (!brain) return fail(brain.error());
  // Both steps are optional, and their defaults go through the same range check as given values.
  const int64_t fee_step = get_mcp_int_arg(arguments, "fee_step").value_or(kDefaultFeeStep);
  const int64_t amp_step = get_mcp_int_arg(arguments, "amp_step").value_or(kDefaultAmpStep);
  // The minimums are bounded by their maximums, so these four bound every field.
  if (*max_fee > kU16Max || *max_amp > kU16Max || fee_step < 0 || fee_step > kU16Max ||
      amp_step < 0 || amp_step > kU16Max) {
    // Without this refusal the casts below would drop the high bits: a max_fee of 70000 would be
    // sent as 4464.
    return refusal(
        std::string("max_fee, max_amp, fee_step and amp_step must be between 0 and 65535."));
  }
  ToolMlBounds bounds;
  bounds.is_stable = is_stable->value_or(false);
  bounds.min_fee = static_cast<uint16_t>(*min_fee);
  bounds.max_fee = static_cast<uint16_t>(*max_fee);
  bounds.min_amp = static_cast<uint16_t>(*min_amp);
  bounds.max_amp = static_cast<uint16_t>(*max_amp);
  bounds.fee_step = static_cast<uint16_t>(fee_step);
  bounds.amp_step = static_cast<uint16_t>(amp_step);
  Instruction ix;
  tool_ml_init_ix(ix, endpoint.program_id, brain->pubkey, *pool, signer->signer.pubkey, bounds);
  // The brain's key pair goes along as an extra signer because tool_ml_init_ix marks that account
  // as signing. The config, train and log builders here do not ask for its signature again.
  auto outcome = send_tool_transaction(endpoint, {&ix, 1}, *signer, {&*brain, 1});
  // An error without a reply is returned untouched, since there is no text to put the address in
  // front of.
  if (!outcome) return outcome;
  // `brain_text` is a view of characters, so this buffer has to outlive it until the reply string
  // is put together.
  std::array<char, kPubkeyBase58Max> buf{};
  std::string_view brain_text = pubkey_to_base58(brain->pubkey, buf);
  if (brain_text.empty()) brain_text = "???";
  // The address exists only in this call, so the reply is where the caller learns it for the other
  // tools. It is added even when the outcome is marked as an error, and that mark is kept.
  return ToolReply("ML Brain Address: " + std::string(brain_text) + "\n\n" + outcome->text,
                   outcome->is_error);
}

McpToolOutput tool_config_ml_brain(const McpEndpoint& endpoint, const Json* arguments) {
  auto brain_text = get_mcp_string_arg(arguments, "brain");
  if (!brain_text) return refusal(format_missing_parameter("brain"));
  // Both switches are read before the account is fetched, so a malformed one is refused without a
  // network read.
  auto enabled = get_mcp_bool_arg(arguments, "enabled");
  if (!enabled) return refusal(enabled.error());
  auto auto_apply = get_mcp_bool_arg(arguments, "auto_apply");
  if (!auto_apply) return refusal(auto_apply.error());
  auto call = open_brain_call(endpoint, arguments, *brain_text);
  if (!call) return refusal(call.error());
  const MlBrain& stored = call->account;
  // Starts from the stored weights, so a caller may change some and leave the others out.
  MlWeights weights = {stored.w_stability, stored.w_volume, stored.w_traders, stored.w_tvl,
                       stored.w_fees};
  int64_t total = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    // Only weights present in the arguments replace stored ones; an explicit 0 counts as given and
    // sets the weight to 0.
    if (auto given = get_mcp_int_arg(arguments, kWeightNames[i])) {
      if (*given < 0 || *given > kU16Max) {
        return refusal(fmt::format("{} must be between 0 and 65535.", kWeightNames[i]));
      }
      weights[i] = static_cast<uint16_t>(*given);
    }
    // Adds the weight that will be sent, whether given or stored. Five u16 values come to at most
    // 327675, so the total cannot overflow.
    total += weights[i];
  }
  // The check covers the merged set. With 20 stored for each weight, giving only w_volume = 30
  // makes 110 and is refused, while adding w_tvl = 10 brings it back to 100. It also applies when
  // only a switch is being changed.
  if (total != kWeightTotal)
    return refusal(fmt::format("Reward weights must sum to 100, got {}.", total));
  Instruction ix;
  // A switch left out keeps the brain's current setting rather than turning it off.
  tool_ml_config_ix(ix, endpoint.program_id, call->brain, stored.pool, call->signer.signer.pubkey,
                    enabled->value_or(stored.enabled), auto_apply->value_or(stored.auto_apply),
                    weights);
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_train_ml_brain(const McpEndpoint& endpoint, const Json* arguments) {
  auto brain_text = get_mcp_string_arg(arguments, "brain");
  if (!brain_text) return refusal(format_missing_parameter("brain"));
  const int64_t max_iters = get_mcp_int_arg(arguments, "max_iters").value_or(kDefaultMaxIters);
  // Checked before the signer and the account are loaded; it also makes the cast to uint16_t below
  // exact.
  if (max_iters < 1 || max_iters > kU16Max) {
    return refusal("max_iters must be between 1 and 65535.");
  }
  auto call = open_brain_call(endpoint, arguments, *brain_text);
  if (!call) return refusal(call.error());
  Instruction ix;
  // The time comes from the endpoint's clock seam at the moment of building, not from the caller,
  // who has no argument for it.
  tool_ml_train_ix(ix, endpoint.program_id, call->brain, call->account.pool,
                   call->signer.signer.pubkey, static_cast<uint16_t>(max_iters),
                   static_cast<uint64_t>(endpoint.seams.now_unix_seconds()));
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_apply_ml_action(const McpEndpoint& endpoint, const Json* arguments) {
  auto brain_text = get_mcp_string_arg(arguments, "brain");
  if (!brain_text) return refusal(format_missing_parameter("brain"));
  auto action = get_mcp_int_arg(arguments, "action");
  if (!action) return refusal("Missing required parameter: action (0-8)");
  // The bound makes the narrowing to uint8_t exact; unchecked, 256 would turn into 0, which is
  // HOLD.
  if (*action < 0 || *action > kMaxAction) {
    return refusal(
        "action must be 0-8 (0=HOLD, 1=FEE+, 2=FEE-, 3=AMP+, 4=AMP-, 5=FRM+, 6=FRM-, 7=LOT+, "
        "8=LOT-).");
  }
  auto call = open_brain_call(endpoint, arguments, *brain_text);
  if (!call) return refusal(call.error());
  const auto code = static_cast<uint8_t>(*action);
  Instruction ix;
  build_ml_apply_ix(ix, endpoint.program_id, call->brain, call->account.pool,
                    call->signer.signer.pubkey, code);
  // The outcome is held back rather than returned directly, so that the action can be named in
  // front of it.
  auto outcome = send_tool_instruction(endpoint, ix, call->signer);
  if (!outcome) return outcome;
  // Shows the label with its number, so action 0 ends in "(0)", then the text of the send step.
  // The error mark is carried over, so a failed transaction still counts as failed.
  return ToolReply(fmt::format("Action: {} ({})\n\n{}", ml_action_label(code), code, outcome->text),
                   outcome->is_error);
}

McpToolOutput tool_log_ml_state(const McpEndpoint& endpoint, const Json* arguments) {
  auto brain_text = get_mcp_string_arg(arguments, "brain");
  if (!brain_text) return refusal(format_missing_parameter("brain"));
  // Although the instruction carries no data of its own, the account still has to be read and
  // decoded, because the pool address it names is stored there.
  auto call = open_brain_call(endpoint, arguments, *brain_text);
  if (!call) return refusal(call.error());
  Instruction ix;
  tool_ml_log_ix(ix, endpoint.program_id, call->brain, call->account.pool,
                 call->signer.signer.pubkey);
  return send_tool_instruction(endpoint, ix, call->signer);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> ml_tools() {
  // Static storage keeps the rows valid behind the returned span. The two descriptions ending in
  // "unchanged)" use the ~ delimiter because their text holds a parenthesis followed by a quote,
  // which would end a plain raw string early. Adjacent literals join without separators, so each
  // piece has to bring its own commas.
  static constexpr McpTool kTools[] = {
      {"init_ml_brain",
       "Create the ML brain of a Velmor pool with its fee and amplification bounds.",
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
  };
  return kTools;
}

}  // namespace vmr::mcp

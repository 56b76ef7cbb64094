/*
 * Turns the arguments of each pool-administration tool call into one signed instruction and hands
 * it on to be simulated or sent. A handler first reads and checks its own arguments, then passes
 * the pool's text and a callback to `send_admin_instruction`, which loads the signer, decodes the
 * pool address, lets the callback fill the instruction and passes it on. This order fixes which
 * refusal a caller sees when several things are wrong. No state is kept between calls. The table
 * at the end ties every handler to its published name and input schema, so a change to a handler's
 * arguments has to be made there too.
 */
#include "mcp/tools_pool_admin.hpp"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "core/instruction_data.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// One basis point is a hundredth of a percent, so this is a fee of 100%. It is signed like the
// argument, which lets a negative fee be compared before any conversion.
constexpr int64_t kMaxFeeBps = 10000;
// One day: 24 * 60 * 60 seconds. The refusal texts and the tool's schema spell the number out, so
// they must change together with it.
constexpr int64_t kMinRampSeconds = 86400;
// The swap limit is passed to its builder as a 32-bit number, so nothing above 4,294,967,295 can
// be carried. Held in 64 bits so that it compares directly with the argument as read.
constexpr int64_t kMaxSwapsPerEpoch = std::numeric_limits<uint32_t>::max();

// The tail of every administration tool once its own arguments are read: the signer, then the
// pool address, then `build`, which fills the instruction from the program, the pool and the
// signer. A `build` that returns text may still refuse the call with that text (an empty optional
// lets it through).
template <class Build>
McpToolOutput send_admin_instruction(const McpEndpoint& endpoint, const Json* arguments,
                                     std::string_view pool_text, Build build) {
  // Comes before the pool address is decoded, so a call with both a bad keypair and a bad address
  // is answered about the keypair. The `arguments` go in whole, because the handlers in this group
  // do not read "keypair" or "dry_run" themselves.
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedEnvVarText);
  if (!signer) return refusal(signer.error());
  // The refusal quotes the text as the caller gave it, which is why handlers pass the pool on
  // undecoded.
  auto pool = pubkey_from_base58(pool_text);
  if (!pool) return refusal(format_invalid_pool_address(pool_text));
  Instruction ix;
  using Built = decltype(build(ix, endpoint.program_id, *pool, signer->signer.pubkey));
  // A plain builder returns nothing and can be passed in directly. Its result cannot be tested in
  // an `if`, so the choice has to be made at compile time: with an ordinary `if`, the other branch
  // would not compile for such a builder.
  if constexpr (std::is_void_v<Built>) {
    build(ix, endpoint.program_id, *pool, signer->signer.pubkey);
  } else {
    // An empty optional converts to false and falls through to the send. With a text inside, the
    // function returns here, and the instruction, which may still be unfilled, goes no further.
    if (Built refused = build(ix, endpoint.program_id, *pool, signer->signer.pubkey)) {
      return refusal(*refused);
    }
  }
  // The whole result of `load_tool_signer` is handed over, not just the public key that the
  // builders were given.
  return send_tool_instruction(endpoint, ix, *signer);
}

// A tool that names only the pool and signs.
template <class Build>
McpToolOutput pool_only_tool(const McpEndpoint& endpoint, const Json* arguments, Build build) {
  // Read before anything else, so a call without a pool is refused before the keypair is loaded.
  // `build` may be a plain function or a lambda, as long as it takes the instruction, program,
  // pool and signer in that order.
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  return send_admin_instruction(endpoint, arguments, *pool_text, build);
}

// "target_amp" within 1..100000, or the reply text.
std::expected<uint64_t, std::string> read_target_amp(const Json* arguments) {
  auto target = get_mcp_int_arg(arguments, "target_amp");
  if (!target) return std::unexpected(format_missing_parameter("target_amp"));
  // Both limits are allowed values. The text below states them as fixed numbers, so it does not
  // follow a change of `kMinAmp` or `kMaxAmp`.
  if (*target < kMinAmp || *target > kMaxAmp) {
    return std::unexpected(std::string("target_amp must be between 1 and 100000"));
  }
  // The range check has already excluded negative numbers, so the conversion keeps the value as it
  // is.
  return static_cast<uint64_t>(*target);
}

}  // namespace

// The pool is writable because the change is recorded there, while the authority only signs and is
// not written to. The order of the two accounts is part of the instruction's layout.
void tool_commit_amp_change_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                               const Pubkey& authority, uint64_t target_amp) {
  // 16 bytes hold two 8-byte numbers: the tag at offset 0 and the target at offset 8. The size has
  // to grow with any field added.
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(authority)},
                   InstructionData<16>().u64(kCommitAmpTag).u64(target_amp).done());
}

void tool_set_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                 const Pubkey& authority, uint64_t price_dev_bps,
                                 uint64_t volume_mult, uint64_t cooldown_slots,
                                 uint64_t auto_resume_slots) {
  // Five 8-byte numbers make 40 bytes: the tag, then the four settings at offsets 8, 16, 24 and
  // 32. All four have the same type, so the compiler would not notice two of them being swapped,
  // here or at the call.
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(authority)},
                   InstructionData<40>()
                       .u64(kSetCircuitBreakerTag)
                       .u64(price_dev_bps)
                       .u64(volume_mult)
                       .u64(cooldown_slots)
                       .u64(auto_resume_slots)
                       .done());
}

void tool_set_oracle_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& authority, const Pubkey& oracle0, const Pubkey& oracle1,
                        uint64_t max_staleness, uint64_t max_dev_bps) {
  // The two price feeds travel as read-only accounts, not in the data, so the data is just the tag
  // and two limits: 3 * 8 = 24 bytes. Their order tells the feeds apart, since nothing in the data
  // says which is which.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::readonly_signer(authority), M::readonly(oracle0),
                 M::readonly(oracle1)},
      InstructionData<24>().u64(kSetOracleTag).u64(max_staleness).u64(max_dev_bps).done());
}

McpToolOutput tool_update_pool_fee(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto fee = get_mcp_int_arg(arguments, "fee_bps");
  if (!fee) return refusal(format_missing_parameter("fee_bps"));
  // Both ends are accepted, so 0 and 10000 pass. The check has to precede the conversion in the
  // capture below, where -1 would turn into 18,446,744,073,709,551,615.
  if (*fee < 0 || *fee > kMaxFeeBps) return refusal("fee_bps must be between 0 and 10000");
  // The fee is copied into the callback already converted, so the builder receives a number that
  // has passed the range check.
  return send_admin_instruction(
      endpoint, arguments, *pool_text,
      [fee = static_cast<uint64_t>(*fee)](Instruction& ix, const Pubkey& program,
                                          const Pubkey& pool, const Pubkey& signer) {
        build_update_fee_ix(ix, program, pool, signer, fee);
      });
}

McpToolOutput tool_set_pool_pause(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto paused = get_mcp_bool_arg(arguments, "paused");
  // An error here means the argument was given but is not a boolean. Leaving it out is not an
  // error: it yields an empty optional, dealt with below.
  if (!paused) return refusal(paused.error());
  // Without "paused" the value is false, as the schema's default says. A call that names just the
  // pool therefore unpauses it.
  return send_admin_instruction(
      endpoint, arguments, *pool_text,
      [paused = paused->value_or(false)](Instruction& ix, const Pubkey& program, const Pubkey& pool,
                                         const Pubkey& signer) {
        build_set_paused_ix(ix, program, pool, signer, paused);
      });
}

McpToolOutput tool_commit_amp_change(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  // Shares its limits and refusal texts with `tool_ramp_amp`, so the two tools accept the same
  // targets.
  auto target = read_target_amp(arguments);
  if (!target) return refusal(target.error());
  // Filled by this file's own `tool_commit_amp_change_ix`, unlike the ramp and the stop, whose
  // builders come from elsewhere.
  return send_admin_instruction(endpoint, arguments, *pool_text,
                                [target = *target](Instruction& ix, const Pubkey& program,
                                                   const Pubkey& pool, const Pubkey& signer) {
                                  tool_commit_amp_change_ix(ix, program, pool, signer, target);
                                });
}

McpToolOutput tool_ramp_amp(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto target = read_target_amp(arguments);
  if (!target) return refusal(target.error());
  // Looked at only once the target has passed, so a call with a bad target and no duration is
  // answered about the target.
  auto duration = get_mcp_int_arg(arguments, "duration");
  if (!duration) return refusal("Missing required parameter: duration (seconds, minimum 86400)");
  // 86,399 is refused and 86,400 accepted. The same check rules out zero and negative durations,
  // which the byte-for-byte match described below depends on.
  if (*duration < kMinRampSeconds) {
    return refusal("duration must be at least 86400 seconds (1 day)");
  }
  // The pool family's layout: a non-negative duration i64 is the tool's u64 byte for byte.
  return send_admin_instruction(
      endpoint, arguments, *pool_text,
      [target = *target, duration = *duration](Instruction& ix, const Pubkey& program,
                                               const Pubkey& pool, const Pubkey& signer) {
        build_ramp_amp_ix(ix, program, pool, signer, target, duration);
      });
}

McpToolOutput tool_stop_amp_ramp(const McpEndpoint& endpoint, const Json* arguments) {
  // The builder needs nothing beyond the program, pool and signer, so it is passed as it stands,
  // with no lambda around it.
  return pool_only_tool(endpoint, arguments, build_stop_ramp_ix);
}

McpToolOutput tool_set_circuit_breaker(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  // The order here is the order of `values`, and so of the arguments passed to
  // `tool_set_circuit_breaker_ix` further down. Moving a name without moving its index would store
  // one setting in the place of another.
  static constexpr std::array<std::string_view, 4> kNames = {"price_dev_bps", "volume_mult",
                                                             "cooldown_slots", "auto_resume_slots"};
  std::array<uint64_t, 4> values{};
  // Remembered rather than refused at once, so that missing parameters are always reported first.
  // With price_dev_bps at -1 and cooldown_slots absent, the reply is about the missing
  // cooldown_slots.
  bool negative = false;
  for (size_t i = 0; i < kNames.size(); ++i) {
    auto value = get_mcp_int_arg(arguments, kNames[i]);
    if (!value) return refusal(format_missing_parameter(kNames[i]));
    negative = negative || *value < 0;
    // For a negative argument this stores a huge number, but it is never used: `negative` is
    // already set, and the call is refused after the loop.
    values[i] = static_cast<uint64_t>(*value);
  }
  if (negative) {
    return refusal(
        "price_dev_bps, volume_mult, cooldown_slots and auto_resume_slots must be non-negative.");
  }
  // Capturing `values` by reference works because the callback runs before
  // `send_admin_instruction` returns. It must not be kept for later.
  return send_admin_instruction(
      endpoint, arguments, *pool_text,
      [&values](Instruction& ix, const Pubkey& program, const Pubkey& pool, const Pubkey& signer) {
        tool_set_circuit_breaker_ix(ix, program, pool, signer, values[0], values[1], values[2],
                                    values[3]);
      });
}

McpToolOutput tool_reset_circuit_breaker(const McpEndpoint& endpoint, const Json* arguments) {
  // Takes nothing but the pool: the settings stored by `tool_set_circuit_breaker` are not asked
  // for again.
  return pool_only_tool(endpoint, arguments, build_reset_circuit_breaker_ix);
}

McpToolOutput tool_set_rate_limit(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto max_vol = get_mcp_int_arg(arguments, "max_vol");
  if (!max_vol) return refusal("Missing required parameter: max_vol (0 for unlimited)");
  auto max_swaps = get_mcp_int_arg(arguments, "max_swaps");
  if (!max_swaps) return refusal("Missing required parameter: max_swaps (0 for unlimited)");
  // Zero passes for both, since it stands for no limit. The upper bound on swaps matters for that
  // reason: 4,294,967,296 cut down to 32 bits would be 0, and a very high limit would silently
  // become none at all.
  if (*max_vol < 0 || *max_swaps < 0 || *max_swaps > kMaxSwapsPerEpoch) {
    return refusal(
        std::string("max_vol must be non-negative and max_swaps between 0 and 4294967295."));
  }
  // The volume keeps all 64 bits, while the swap count is narrowed to 32. Both conversions come
  // after the checks above and so lose nothing.
  return send_admin_instruction(
      endpoint, arguments, *pool_text,
      [volume = static_cast<uint64_t>(*max_vol), swaps = static_cast<uint32_t>(*max_swaps)](
          Instruction& ix, const Pubkey& program, const Pubkey& pool, const Pubkey& signer) {
        build_set_rate_limit_ix(ix, program, pool, signer, volume, swaps);
      });
}

McpToolOutput tool_set_oracle(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  // The feeds are only fetched as text at this point. A missing one is refused here, a malformed
  // one not until the callback decodes it.
  auto oracle0_text = get_mcp_string_arg(arguments, "oracle0");
  if (!oracle0_text) return refusal(format_missing_parameter("oracle0"));
  auto oracle1_text = get_mcp_string_arg(arguments, "oracle1");
  if (!oracle1_text) return refusal(format_missing_parameter("oracle1"));
  auto staleness = get_mcp_int_arg(arguments, "max_staleness");
  if (!staleness) return refusal("Missing required parameter: max_staleness (seconds)");
  auto deviation = get_mcp_int_arg(arguments, "max_dev_bps");
  if (!deviation) return refusal(format_missing_parameter("max_dev_bps"));
  // Zero is accepted for either limit. The test stands before the conversions to unsigned in the
  // callback, which would turn a negative limit into an enormous one.
  if (*staleness < 0 || *deviation < 0) {
    return refusal("max_staleness and max_dev_bps must be non-negative.");
  }
  // The feeds' addresses are checked after the signer and the pool address.
  return send_admin_instruction(endpoint, arguments, *pool_text,
                                [&](Instruction& ix, const Pubkey& program, const Pubkey& pool,
                                    const Pubkey& signer) -> std::optional<std::string> {
                                  // The feeds are decoded in turn, so when both are malformed the
                                  // reply names just oracle0.
                                  auto oracle0 = pubkey_from_base58(*oracle0_text);
                                  if (!oracle0)
                                    return "Invalid oracle0 address: " +
                                           shown_address_word(*oracle0_text);
                                  auto oracle1 = pubkey_from_base58(*oracle1_text);
                                  if (!oracle1)
                                    return "Invalid oracle1 address: " +
                                           shown_address_word(*oracle1_text);
                                  // Reached once both addresses are decoded, so a refused call
                                  // never leaves an instruction with one feed filled in.
                                  tool_set_oracle_ix(ix, program, pool, signer, *oracle0, *oracle1,
                                                     static_cast<uint64_t>(*staleness),
                                                     static_cast<uint64_t>(*deviation));
                                  return std::nullopt;
                                });
}

McpToolOutput tool_withdraw_admin_fees(const McpEndpoint& endpoint, const Json* arguments) {
  // This is the one tool in the group whose callback reads the pool's account. Doing it there
  // means that a missing keypair or malformed pool address is refused without that read.
  return pool_only_tool(endpoint, arguments,
                        [&endpoint](Instruction& ix, const Pubkey& program, const Pubkey& pool,
                                    const Pubkey& authority) -> std::optional<std::string> {
                          // Supplies the mints and vaults, which the caller is not asked for. A
                          // failed read and data that does not parse share one reply.
                          auto account = fetch_and_parse_pool(endpoint, pool);
                          if (!account) return "Failed to fetch or parse pool account.";
                          // The fees go to the signer's own associated token accounts, one for
                          // each mint. This handler works out their addresses but does not create
                          // the accounts.
                          auto token0 = derive_token_ata(authority, account->mint0);
                          if (!token0) return "Failed to derive destination token0 ATA.";
                          auto token1 = derive_token_ata(authority, account->mint1);
                          if (!token1) return "Failed to derive destination token1 ATA.";
                          // The two vaults come first, then the two destinations, each pair in
                          // token order. All are plain public keys, so a swapped pair would still
                          // compile.
                          build_withdraw_admin_fees_ix(ix, program, pool, account->vault0,
                                                       account->vault1, *token0, *token1, authority,
                                                       kTokenProgramId);
                          return std::nullopt;
                        });
}

McpToolOutput tool_init_authority_transfer(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto new_text = get_mcp_string_arg(arguments, "new_authority");
  if (!new_text) return refusal(format_missing_parameter("new_authority"));
  // Signed with the current authority's key. The new authority is merely named here, and its own
  // keypair is called for when the transfer is completed.
  return send_admin_instruction(
      endpoint, arguments, *pool_text,
      [&](Instruction& ix, const Pubkey& program, const Pubkey& pool,
          const Pubkey& signer) -> std::optional<std::string> {
        // Decoded inside the callback so that, as with the oracle feeds, problems with the signer
        // or the pool address are reported first.
        auto new_authority = pubkey_from_base58(*new_text);
        if (!new_authority)
          return "Invalid new_authority address: " + shown_address_word(*new_text);
        build_initiate_authority_transfer_ix(ix, program, pool, signer, *new_authority);
        return std::nullopt;
      });
}

McpToolOutput tool_complete_authority_transfer(const McpEndpoint& endpoint, const Json* arguments) {
  // The path is the same as for the other pool-only tools, but the keypair is meant to be the new
  // authority's, as the tool's description tells the caller. The handler passes on whichever
  // signer was loaded and does not compare it with the pool.
  return pool_only_tool(endpoint, arguments, build_complete_authority_transfer_ix);
}

McpToolOutput tool_cancel_authority_transfer(const McpEndpoint& endpoint, const Json* arguments) {
  // Unlike completing a transfer, this is signed by the pool's present authority. The new
  // authority's address is not needed as an argument.
  return pool_only_tool(endpoint, arguments, build_cancel_authority_transfer_ix);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> pool_admin_tools() {
  // Static, because the returned span points into this array. Adjacent literals join into one JSON
  // text per row, so every comma and brace has to be right across the pieces. The `R"~(` form is
  // needed where a description ends in a bracket followed by a quote, as in "(0 for unlimited)",
  // since that pair would end a plain raw string early. Each "required" list matches the
  // parameters whose absence the handler refuses, which is why "paused" is not in it. Ranges are
  // given at most in the descriptions, so the handlers have to enforce them.
  static constexpr McpTool kTools[] = {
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
       "Ramp the amplification of a Velmor pool to a target over a duration. Requires pool "
       "authority "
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
       "Set the per-epoch volume and swap limits of a Velmor pool. Requires pool authority "
       "keypair.",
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
      {"set_oracle",
       "Configure the price oracles of a Velmor pool. Requires pool authority keypair.",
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
  };
  // The span takes its length from the array, so a new row is published without a count to update.
  return kTools;
}

}  // namespace vmr::mcp

// `vmr rh info`: a coin's bonding state, read from the launchpad with vpoolInfo.
#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "trading/evm/args.hpp"
#include "trading/evm/commands.hpp"
#include "trading/evm/rpc.hpp"

namespace vmr::evm {
namespace {

// vpoolInfo's words: tokens sold, quote raised, status, graduation target, can-graduate flag.
constexpr size_t kInfoWords = 5;

// The clamp runs at 128 bits, before the narrowing cast: a status of 2^64 becomes 4 and reads "?",
// where a bare cast would turn it into 0 and read "ACTIVE".
std::string_view status_name(u128 status) {
  switch (static_cast<uint64_t>(std::min<u128>(status, 4))) {
    case 0:
      return "ACTIVE (bonding)";
    case 1:
      return "COMPLETED";
    case 2:
      return "LP_SEEDED (graduated)";
    case 3:
      return "EXPIRED";
    default:
      return "?";
  }
}

// Exact up to 2^53 and rounded above that, so the results serve for display only.
double as_double(u128 value) { return static_cast<double>(value); }

}  // namespace

CommandResult rh_info(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write("usage: vmr rh info <vpId(0x..64hex)>\n");
    return fail(Error::InvalidArgument);
  }
  auto id = parse_vp_id(words[0]);
  if (!id) {
    stderr_write(kBadVpIdLine);
    return fail(id.error());
  }
  auto launchpad = launchpad_address(ctx.settings());
  if (!launchpad) return fail(launchpad.error());
  const std::string url = ctx.settings().value(Setting::RhRpcUrl);
  const std::string launchpad_text = evm_address_text(*launchpad);

  // The reply's ok flag is not tested here: a failed post leaves an empty body, which reads as
  // unreadable and so reaches the error branch below.
  const EvmRpcReply reply = evm_rpc_post(
      ctx.settings(), url,
      evm_call_body(launchpad_text, hex_encode_0x(vp_id_call_data(kVpoolInfoSelector, *id))));
  const JsonRpcReply read = read_json_rpc_reply(reply.body);
  // This view points into `read`, as does `digits` later, so `read` must outlive both.
  const auto result = read.result_string();
  if (!result) {
    // Tested before the empty body, since a failed request has an empty body too.
    if (!reply.ok) {
      eprint(
          "vpoolInfo failed: no answer from {} ({}). Check VELMOR_RH_RPC_URL and the network "
          "connection.\n",
          redact_url(url), reply.failure);
    } else if (reply.body.empty()) {
      eprint("vpoolInfo failed: {} sent an empty reply. Check VELMOR_RH_RPC_URL.\n",
             redact_url(url));
    } else {
      eprint("vpoolInfo failed: {}\n", sanitize_outside_line(reply.body));
    }
    return fail(Error::RpcFailed);
  }
  std::string_view digits = *result;
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  // Five words need 320 digits. abi_word_u128 gives 0 for a word out of range, so without this
  // check a short reply would print as zero amounts. Extra digits are accepted.
  if (digits.size() < 64 * kInfoWords) {
    eprint("unexpected vpoolInfo return ({} hex chars): {}\n", digits.size(),
           sanitize_outside_line(*result));
    return fail(Error::RpcFailed);
  }
  const u128 sold = abi_word_u128(digits, 0);
  const u128 raised = abi_word_u128(digits, 1);
  const u128 status = abi_word_u128(digits, 2);
  const u128 target = abi_word_u128(digits, 3);
  const u128 can_graduate = abi_word_u128(digits, 4);
  // A second request; its failure does not end the command, it only selects the default scale for
  // tokensSold.
  const uint8_t decimals = launchpad_token_decimals(ctx.settings(), url, launchpad_text, *id)
                               .value_or(kDefaultTokenDecimals);

  const double quote_raised = as_double(raised) / 1e6;
  const double grad_target = as_double(target) / 1e6;
  // The zero test avoids a division by zero. Raised 2500000 of target 10000000 is 2.5 of 10, or
  // 25.0%; anything past the target stays at 100.
  const double progress = target == 0 ? 0.0 : std::min(quote_raised / grad_target * 100.0, 100.0);
  // The raw status number stands beside its name, so an unlisted 7 still shows as "7 (?)".
  eprint(
      "vpId:          {}\nstatus:        {} ({})\ndecimals:      {}\ntokensSold:    {:.4f} "
      "tokens\nquoteRaised:   {:.6f} USDG\ngradTarget:    {:.6f} USDG\nprogress:      {:.1f}%\n"
      "canGraduate:   {}\n",
      words[0], u128_decimal_text(status), status_name(status), decimals,
      as_double(sold) / std::pow(10.0, decimals), quote_raised, grad_target, progress,
      can_graduate != 0 ? "yes" : "no");
  return {};
}

}  // namespace vmr::evm

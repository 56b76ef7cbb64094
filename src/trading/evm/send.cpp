// `vmr rh send`: a generator of self-transfer traffic that paces itself under the service's rate
// limit and reports latency.
#include <algorithm>
#include <string>

#include "core/clock.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "trading/evm/args.hpp"
#include "trading/evm/commands.hpp"
#include "trading/evm/rpc.hpp"

namespace vmr::evm {
namespace {

constexpr uint64_t kTransferGasLimit = 30000;
constexpr uint64_t kDefaultGasMultiplier = 2;
constexpr uint64_t kDefaultDelayMs = 650;
// A fresh gas price every this many transactions.
constexpr uint32_t kGasPriceRefresh = 25;
constexpr uint32_t kProgressEvery = 50;
constexpr uint64_t kFirstBackoffMs = 500;
constexpr uint64_t kMaxBackoffMs = 5000;

constexpr OptionSpec kToOption{"--to", OptionKind::Value};
constexpr OptionSpec kValueOption{"--value", OptionKind::StrictNumber};
constexpr OptionSpec kGasMultOption{"--gas-mult", OptionKind::StrictNumber};
constexpr OptionSpec kDelayOption{"--delay-ms", OptionKind::StrictNumber};
constexpr OptionSpec kSendOptions[] = {kToOption,      kValueOption, kRpcOption,
                                       kGasMultOption, kDelayOption, kKeyEnvOption};

struct SendStats {
  uint32_t sent = 0;     // landed: a receipt with status 1
  uint32_t failed = 0;   // reverted, refused, or never signed
  uint32_t unknown = 0;  // no receipt yet: may still land
  uint64_t latency_sum = 0;
  std::optional<uint64_t> latency_min;  // unset until the first success
  uint64_t latency_max = 0;
  uint64_t backoff_ms = 0;

  uint64_t average() const { return sent == 0 ? 0 : latency_sum / sent; }
  // The unknown outcomes, said only when there are any.
  std::string unknown_text(std::string_view label) const {
    return unknown == 0 ? std::string() : std::string(label) + std::to_string(unknown);
  }
  void record(uint64_t latency) {
    ++sent;
    latency_sum += latency;
    latency_min = std::min(latency_min.value_or(latency), latency);
    latency_max = std::max(latency_max, latency);
  }
};

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// What the words of a send ask for.
struct SendWords {
  uint32_t count = 0;
  uint64_t value = 0;  // wei per transfer
  uint64_t multiplier = kDefaultGasMultiplier;
  uint64_t delay_ms = kDefaultDelayMs;
  std::optional<EvmAddress> to;  // none: the sender itself
  std::string url;
  std::optional<std::string_view> key_env;
};

// The count, then the options; every number and address is refused by name where it stands.
Result<SendWords> send_words(const Settings& settings, Args words) {
  if (words.empty()) {
    stderr_write("usage: vmr rh send <count> [options]\n");
    return fail(Error::InvalidArgument);
  }
  auto count = parse_decimal<uint32_t>(words[0]);
  if (!count) {
    print_invalid_option_value("<count>", words[0]);
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_rh_options(words, 1, kSendOptions, "vmr rh send",
                                 [](std::string_view option, std::string_view value) {
                                   return check_evm_address_option(kToOption, option, value);
                                 });
  if (!scanned) return fail(scanned.error());
  SendWords w{.count = *count,
              .value = scanned->number_or(kValueOption.name, 0),
              .multiplier = scanned->number_or(kGasMultOption.name, kDefaultGasMultiplier),
              .delay_ms = scanned->number_or(kDelayOption.name, kDefaultDelayMs),
              .to = std::nullopt,
              .url = rh_rpc_url(settings, *scanned),
              .key_env = scanned->value(kKeyEnvOption.name)};
  if (auto text = scanned->value(kToOption.name)) w.to = *parse_evm_address(*text);
  return w;
}

// One transfer signed and sent at `nonce`, booked in `stats` as its receipt tells (evm_send_signed,
// whatever the reply said): landed is sent; a revert, or a refusal of a transfer the node does not
// know, is failed; no receipt is an unknown outcome. The nonce moves on once a transfer took it,
// and is asked afresh when the outcome is open or the node may be ahead. False when it could not
// be signed: nothing was sent, so the next one follows at once.
bool send_one(const Context& ctx, const SendWords& w, const EvmSigner& signer, const EvmAddress& to,
              uint32_t m, uint64_t gas_price, uint64_t& nonce, SendStats& stats) {
  const Settings& settings = ctx.settings();
  const EvmTransaction tx = make_transaction(nonce, 0, saturating_mul(gas_price, w.multiplier),
                                             kTransferGasLimit, to, w.value);
  SignedTransaction signed_tx;
  if (rh_sign(tx, signer.key.bytes, signed_tx) == 0) {
    eprint("[{}] sign FAILED (nonce {})\n", m, nonce);
    ++stats.failed;
    return false;
  }
  const EvmSendOutcome out =
      evm_send_signed(settings, w.url, signed_tx.span(), ctx.seams(), fmt::format("[{}] ", m));
  bool reread_nonce = false;
  switch (out.verdict) {
    case EvmSendVerdict::Landed:
      ++nonce;
      stats.record(out.reply.latency_ms);
      if (stats.backoff_ms != 0) stats.backoff_ms /= 2;
      return true;
    case EvmSendVerdict::Reverted:
      // A mined transfer used its nonce, reverted or not.
      ++stats.failed;
      eprint("[{}] FAILED (nonce {}): the transfer reverted: {}\n", m, nonce, out.hash);
      ++nonce;
      return true;
    case EvmSendVerdict::Unknown:
      ++stats.unknown;
      eprint("[{}] outcome unknown (nonce {}) — the transfer may still land: {}\n", m, nonce,
             out.hash);
      reread_nonce = true;
      break;
    case EvmSendVerdict::Rejected: {
      ++stats.failed;
      const std::string text = node_message(out.reply.body, 120);
      eprint("[{}] FAILED (nonce {}, {}ms): {}\n", m, nonce, out.reply.latency_ms, text);
      // The node's rate limit is met by waiting longer each time it answers so, halving the wait
      // after every transfer it takes.
      if (text.find("rate limited") != std::string::npos) {
        stats.backoff_ms =
            stats.backoff_ms == 0 ? kFirstBackoffMs : std::min(stats.backoff_ms * 2, kMaxBackoffMs);
        eprint("  rate-limited — backing off +{}ms\n", stats.backoff_ms);
      }
      reread_nonce = text.find("nonce too low") != std::string::npos;
      break;
    }
  }
  // The transfer may still be taken, or the node is ahead of us: ask it.
  if (reread_nonce) {
    if (auto pending = evm_pending_nonce(settings, w.url, signer.address_text)) nonce = *pending;
  }
  return true;
}

}  // namespace

// Words, signer, the preview with the starting nonce and gas price, then the transfers, paced,
// and the report.
CommandResult rh_send(const Context& ctx, Args words) {
  const Settings& settings = ctx.settings();
  const auto w = send_words(settings, words);
  if (!w) return fail(w.error());
  auto signer = evm_load_signer(settings, w->key_env,
                                "Failed to derive address from key (invalid scalar).\n");
  if (!signer) return fail(signer.error());
  const EvmAddress to = w->to.value_or(signer->address);

  // The URL may carry a key: it is shown redacted.
  eprint("from: {}\nto:   {}\ncount: {}  rpc: {}\n\n", signer->address_text, evm_address_text(to),
         w->count, redact_url(w->url));
  const EvmRpcReply nonce_reply =
      evm_rpc_post(settings, w->url, evm_nonce_body(signer->address_text));
  auto first_nonce = evm_parse_quantity(nonce_reply.body);
  if (!first_nonce) {
    eprint("Could not fetch starting nonce: {}\n",
           nonce_reply.ok
               ? sanitize_outside_line(nonce_reply.body)
               : "no answer from " + redact_url(w->url) + " (" + nonce_reply.failure + ")");
    return fail(Error::RpcFailed);
  }
  uint64_t nonce = *first_nonce;
  auto price = evm_gas_price(settings, w->url);
  if (!price) return fail(price.error());
  uint64_t gas_price = *price;
  eprint("starting nonce: {}  gas price: {} wei  (max fee = {}x)\n\n", nonce, gas_price,
         w->multiplier);
  const int64_t started_ms = ctx.now_ms();

  SendStats stats;
  for (uint32_t m = 0; m < w->count; ++m) {
    if (m > 0 && m % kGasPriceRefresh == 0) {
      if (auto fresh = evm_gas_price(settings, w->url)) gas_price = *fresh;
    }
    if (!send_one(ctx, *w, *signer, to, m, gas_price, nonce, stats)) continue;
    if ((m + 1) % kProgressEvery == 0 || m + 1 == w->count) {
      eprint("progress {}/{}  sent={} failed={}{}  latency avg={}ms min={}ms max={}ms\n", m + 1,
             w->count, stats.sent, stats.failed, stats.unknown_text(" unknown="), stats.average(),
             stats.latency_min.value_or(0), stats.latency_max);
    }
    if (m + 1 < w->count && stats.backoff_ms + w->delay_ms != 0) {
      ctx.sleep_ms(stats.backoff_ms + w->delay_ms);
    }
  }

  const int64_t wall_ms = ctx.now_ms() - started_ms;
  eprint(
      "\n== done ==\nsent: {}  failed: {}{}  wall time: {:.1f}s\nlatency avg={}ms min={}ms "
      "max={}ms\n",
      stats.sent, stats.failed, stats.unknown_text("  outcome unknown: "),
      static_cast<double>(wall_ms) / 1000.0, stats.average(), stats.latency_min.value_or(0),
      stats.latency_max);
  // A transfer that may still land is not settled, and a run in which any transfer failed did not
  // do what was asked.
  if (stats.unknown > 0) return fail(Error::ConfirmationTimeout);
  if (stats.failed > 0) return fail(Error::RpcFailed);
  return {};
}

}  // namespace vmr::evm

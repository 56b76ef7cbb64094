// `vmr marketplace`: a local walkthrough of the memory marketplace's flow. Every subcommand checks
// its words and prints; none sends a request, signs a transaction or stores anything, and each line
// that tells of a payment, settlement, refund, message or on-chain action says that it was
// simulated.
#include <string>
#include <string_view>

#include "agents/coordinator/commands.hpp"
#include "agents/coordinator/marketplace.hpp"
#include "agents/coordinator/memory_offer.hpp"
#include "core/base58.hpp"
#include "core/key_shapes.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

// Whether `words` holds the `needed` values; otherwise prints `usage` (a whole line).
bool has_values(Args words, size_t needed, std::string_view usage) {
  // Only too few words are an error; extra ones are ignored. Callers index into the words without
  // further checks, so this has to come before the first access.
  if (words.size() >= needed) return true;
  stderr_write(usage);
  return false;
}

}  // namespace

CommandResult marketplace_discover(const Context& ctx, Args) {
  // The value comes from the settings held by the Context, so a caller can supply its own program
  // id without touching the environment. It is decoded before anything is announced, and the
  // success text is encoded again from the decoded key.
  const std::string text = ctx.settings().value(Setting::MarketplaceProgramId);
  auto program_id = pubkey_from_base58(text);
  if (!program_id) {
    // Names the environment variable so the user knows what to correct. The rejected value goes
    // through shown_address_word, which for a text that is no address can give just its length, as
    // in "<not an address: 14 characters>".
    eprint("Error: {}='{}' is not a base58 public key\n",
           setting_info(Setting::MarketplaceProgramId).env_var, shown_address_word(text));
    return fail(Error::InvalidArgument);
  }
  eprint("✓ Memory marketplace discovered:\n  Program ID: {}\n", to_base58(*program_id));
  return {};
}

CommandResult marketplace_post_offer(const Context&, Args words) {
  // The memory and the seed are required but only counted: neither is parsed or echoed.
  if (!has_values(words, 3, "Usage: vmr marketplace post-offer <memory> <price> <seed>\n")) {
    return fail(Error::InvalidArgs);
  }
  // Parsed before the first line of output, so a price such as "12x" returns the parser's error
  // and no success line appears.
  auto price = parse_decimal<uint64_t>(words[1]);
  if (!price) return fail(price.error());
  memory_print_offered(kSimulatedNote);
  memory_print_offer_id("offer_id_placeholder");
  memory_print_price(*price);
  return {};
}

CommandResult marketplace_buy_offer(const Context&, Args words) {
  if (!has_values(words, 1, "Usage: vmr marketplace buy-offer <offer-id>\n")) {
    return fail(Error::InvalidArgs);
  }
  eprint("✓ Memory purchased:{}\n", kSimulatedNote);
  memory_print_offer_id(words[0]);
  stderr_write("  Ciphertext (encrypted, requires seed to decrypt): ciphertext_from_offer\n");
  return {};
}

CommandResult marketplace_settle(const Context&, Args words) {
  if (!has_values(words, 2, "Usage: vmr marketplace settle <offer-id> <price>\n")) {
    return fail(Error::InvalidArgs);
  }
  // As in marketplace_post_offer, the price has to parse before the settlement is announced.
  auto price = parse_decimal<uint64_t>(words[1]);
  if (!price) return fail(price.error());
  eprint("✓ Settlement executed:{}\n", kSimulatedNote);
  memory_print_offer_id(words[0]);
  // Carries the note a second time because this line tells of a payment by itself and may be read
  // apart from the heading.
  eprint("  Payment: {} lamports → seller{}\n", *price, kSimulatedNote);
  return {};
}

CommandResult marketplace_list(const Context&, Args) {
  stderr_write("No open offers in marketplace\n");
  return {};
}

CommandResult marketplace_send_seed(const Context&, Args words) {
  // All three words must be present, but only the buyer's is shown; the two seeds are never
  // printed.
  if (!has_values(words, 3,
                  "Usage: vmr marketplace send-seed <buyer_pubkey_base58> <seed_hex> "
                  "<seller_seed_hex>\n")) {
    return fail(Error::InvalidArgs);
  }
  eprint("✓ Seed sent to {} via encrypted Vmrchan DM{}\n  TTL: 1 hour (self-destructs after)\n",
         shown_word(words[0]), kSimulatedNote);
  return {};
}

CommandResult marketplace_receive_seed(const Context&, Args words) {
  if (!has_values(words, 2,
                  "Usage: vmr marketplace receive-seed <encrypted_msg_hex> <buyer_seed_hex>\n")) {
    return fail(Error::InvalidArgs);
  }
  // Of the two words only the first is used, in the seed line that follows; the buyer's seed is
  // just counted. A 64-digit first word appears as its first 32 digits, while "00ff" is shorter
  // than the cut and appears whole.
  eprint(
      "✓ Seed received and decrypted{}\n"
      "  Sender used X3DH encryption (forward secrecy + deniability)\n",
      kSimulatedNote);
  // Its first 32 characters; none of it when it holds a key, which a cut could hide.
  marketplace_print_seed(holds_key(words[0]) ? words[0] : utf8_prefix(words[0], 32));
  return {};
}

CommandResult marketplace_status(const Context&, Args) {
  // The built-in rates of 0.88 and 0.05 pass no strict limit, so this report says Healthy.
  stderr_write(marketplace_status_text(kMarketplaceStats));
  return {};
}

CommandResult marketplace_health(const Context&, Args) {
  // Uses the same constant as marketplace_status, so the two reports cannot disagree on the grade
  // or the rates.
  stderr_write(marketplace_health_text(kMarketplaceStats));
  return {};
}

CommandResult marketplace_alerts(const Context&, Args) {
  // A fixed text: neither the figures nor their classification is read.
  stderr_write(
      "✓ Marketplace Anomaly Alerts:\n"
      "  ✓ No alerts — marketplace operating normally\n");
  return {};
}

CommandResult marketplace_auto_refund(const Context&, Args words) {
  if (!has_values(words, 1, "Usage: vmr marketplace auto-refund <offer-id>\n")) {
    return fail(Error::InvalidArgs);
  }
  eprint("✓ Auto-refund initiated:{}\n", kSimulatedNote);
  memory_print_offer_id(words[0]);
  // Prints the timeout line without reading a clock. The note ends the status line because that is
  // the one telling of a refund.
  eprint(
      "  Timeout check: Verifying 1-hour window has passed...\n"
      "  Status: Refund processed — funds returned to buyer{}\n",
      kSimulatedNote);
  return {};
}

CommandResult marketplace_pause(const Context&, Args) {
  // Keeps no state, so a later post-offer or buy-offer behaves the same after a pause.
  eprint(
      "✓ Marketplace paused:{}\n  All new offers blocked\n  Existing transactions can complete\n",
      kSimulatedNote);
  marketplace_print_admin_recorded();
  return {};
}

CommandResult marketplace_unpause(const Context&, Args) {
  eprint("✓ Marketplace unpaused:{}\n  New offers now accepted\n  Normal operations resumed\n",
         kSimulatedNote);
  // The shared helper adds its own note, since the line about the admin action needs one besides
  // the heading's.
  marketplace_print_admin_recorded();
  return {};
}

}  // namespace vmr

/*
 * Creates, claims from and displays a referrer's RefLink, an account whose address is derived from
 * the program id, the pool and the referrer's key. The three commands check their words and
 * options first, settle which referrer is meant, and derive the link through one shared helper.
 * Creating and claiming need a signer and send one instruction. Showing only reads and prints the
 * account. Creating uses the pool purely as an address, while claiming opens a migration session
 * because it needs the pool's new mint and vault.
 */
#include "protocol/migrate/referral.hpp"

#include <array>
#include <optional>

#include "core/account_read.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"
#include "protocol/migrate/accounts.hpp"
#include "protocol/migrate/addresses.hpp"
#include "protocol/migrate/conventions.hpp"
#include "protocol/migrate/instructions.hpp"
#include "protocol/migrate/printers.hpp"

namespace vmr {
namespace {

// Lookups go through this constant's name, so the option's spelling is held in one place for both
// ref-init and ref-show.
constexpr OptionSpec kReferrerOption{"--referrer", OptionKind::Value};
constexpr std::array<OptionSpec, 3> kReferralInitOptions = {
    {kKeypairOption, kReferrerOption, {"--parent", OptionKind::Value}}};
constexpr std::array<OptionSpec, 1> kReferralKeypairOnly = {kKeypairOption};
// --keypair is accepted although nothing is signed, because the key pair can supply the referrer's
// address.
constexpr std::array<OptionSpec, 2> kShowOptions = {{kKeypairOption, kReferrerOption}};

// The length of "Total Earned:", the longest label printed below. A longer label needs a larger
// width to keep the values aligned.
constexpr size_t kReferralLabelWidth = 13;

constexpr WordRefusal kInvalidParentRefusal{"Invalid parent address: {word}\n",
                                            Error::InvalidArgument};

// The link of `referrer` in `pool`.
Result<Pubkey> reflink_address(const Pubkey& program_id, const Pubkey& pool,
                               const Pubkey& referrer) {
  // Reports a failed derivation itself, so callers only pass the error on. On success it returns
  // just the address and drops the rest of the derivation result.
  auto link = derive_reflink_pda(program_id, pool, referrer);
  if (!link) {
    print_error_deriving_reflink();
    return fail(Error::InvalidArgument);
  }
  return link->address;
}

}  // namespace

// Creates the signer's own link in a pool, optionally attached to a parent's link. The new link's
// address is printed before sending, so it is visible even if the transaction fails.
CommandResult migrate_ref_init(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write(
        "Usage: vmr migrate ref-init <pool_address> [--referrer <addr>] [--parent <addr>] "
        "[--keypair <path>]\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, 1, kReferralInitOptions, {"vmr migrate ref-init"});
  if (!scanned) return fail(scanned.error());
  // Opened before the pool word is parsed, so a signer problem is reported ahead of a bad pool
  // address. This session is not given the pool, because creating a link needs none of the pool's
  // fields.
  auto session = open_send_session(ctx, send_flags(*scanned), kMigratePlainSignerWording);
  if (!session) return fail(session.error());
  auto pool = parse_address_word(words[0], kPoolWordPlain);
  if (!pool) return fail(pool.error());

  const Pubkey& me = session->signer.public_key;
  // A copy, not a reference like `me`, since --referrer may assign to it.
  Pubkey referrer = me;
  // The option can only restate the default: an address that parses but differs from the signer's
  // is refused just below.
  if (auto text = scanned->value(kReferrerOption.name)) {
    auto parsed = parse_address_word(*text, kInvalidReferrerRefusal);
    if (!parsed) return fail(parsed.error());
    referrer = *parsed;
  }
  // The link's referrer signs its creation: a link for another key could never be signed here.
  if (referrer != me) {
    stderr_write("Error: --referrer must be the signing key pair's address\n");
    return fail(Error::InvalidArgument);
  }
  auto link = reflink_address(session->program_id(), *pool, referrer);
  if (!link) return fail(link.error());

  // Left empty without --parent, which tells the builder that there is no parent link.
  std::optional<Pubkey> parent_link;
  if (auto text = scanned->value("--parent")) {
    auto parent = parse_address_word(*text, kInvalidParentRefusal);
    if (!parent) return fail(parent.error());
    // Derived with the same pool as the new link, from the parent's wallet address that the user
    // typed. The shared helper is not used because its message would not say that the parent's
    // link was the one that failed.
    auto derived = derive_reflink_pda(session->program_id(), *pool, *parent);
    if (!derived) {
      stderr_write("Error deriving parent RefLink PDA\n");
      return fail(Error::InvalidArgument);
    }
    parent_link = derived->address;
  }

  eprint("Creating RefLink PDA: {}\n", to_base58(*link));
  Instruction ix;
  build_reflink_init_ix(ix, session->program_id(), *link, *pool, referrer, parent_link);
  auto sent = send_migrate_transaction(*session, std::span(&ix, 1),
                                       "RefLink created! Signature: ", SendFailureWords::Failed);
  // The sharing hint must not appear after a failed send, so the failure is returned first.
  if (!sent) return sent;
  stderr_write("Share this pool address with your referral link.\n");
  return {};
}

// There is no --referrer here: the link is derived from the signing key, so a wallet claims on its
// own link.
CommandResult migrate_ref_claim(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write("Usage: vmr migrate ref-claim <pool_address> [--keypair <path>]\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, 1, kReferralKeypairOnly, {"vmr migrate ref-claim"});
  if (!scanned) return fail(scanned.error());
  // Unlike ref-init, this needs the pool's decoded fields, new_mint and new_vault. The nullopt
  // stands for the absent amount, which has to be given in order to reach the wording argument.
  auto opened = open_migration_session(ctx, send_flags(*scanned), words[0], std::nullopt,
                                       kMigratePlainSignerWording);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;
  const Pubkey& me = session.signer.public_key;

  auto link = reflink_address(session.program_id(), opened->pool_address, me);
  if (!link) return fail(link.error());
  // Rewards are claimed in the pool's new token, so the receiving account is derived from the
  // signer and new_mint.
  auto user_new = derive_migration_token_account(me, opened->pool.new_mint);
  if (!user_new) {
    print_error_deriving_new_token_ata();
    return fail(Error::InvalidArgument);
  }
  stderr_write("Claiming referral rewards...\n");
  Instruction ix;
  build_reflink_claim_ix(ix, session.program_id(), opened->pool_address, *link,
                         opened->pool.new_vault, *user_new, me);
  return send_migrate_transaction(
      session, std::span(&ix, 1),
      "Referral rewards claimed! Signature: ", SendFailureWords::Failed);
}

// Sends nothing. It finds the referrer, derives the link, reads the account and prints its fields.
CommandResult migrate_ref_show(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write(
        "Usage: vmr migrate ref-show <pool_address> [--referrer <addr>] [--keypair <path>]\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_options(words, 1, kShowOptions);
  if (!scanned) return fail(scanned.error());
  auto pool = parse_address_word(words[0], kPoolWordPlain);
  if (!pool) return fail(pool.error());

  // Checked before use because the program id and the RPC client both come from it, even when
  // --referrer makes a key pair unnecessary.
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  Pubkey referrer;
  // An explicit referrer takes precedence, and no key pair is loaded then, so any link can be
  // looked up without one.
  if (auto text = scanned->value(kReferrerOption.name)) {
    auto parsed = parse_address_word(*text, kInvalidReferrerRefusal);
    if (!parsed) return fail(parsed.error());
    referrer = *parsed;
  } else {
    // Only the missing-key message is replaced, to mention that --referrer would do as well. The
    // load failure keeps the family's usual wording.
    constexpr SignerWording kLookupSigner{
        .no_keypair = "No keypair or --referrer specified.\n",
        .load_failed = kMigrateSignerWording.load_failed,
    };
    auto signer = load_signer(send_flags(*scanned), *config, kLookupSigner);
    if (!signer) return fail(signer.error());
    referrer = signer->public_key;
  }
  auto link = reflink_address(config->program_id, *pool, referrer);
  if (!link) return fail(link.error());
  const std::string link_text = to_base58(*link);

  constexpr AccountReadWording kLinkRead{
      .fetch_failed = "Error fetching RefLink: {error}\n",
      .fetch_failed_result = Error::RpcError,
  };
  auto account =
      read_program_account(ctx.rpc_client(*config), config->program_id, *link, kLinkRead);
  if (!account) return fail(account.error());
  // Two layers are checked in turn: the outer result says whether the read worked, the inner
  // optional whether an account was found. An absent link is thus AccountNotFound with a hint to
  // create it, not an RPC failure.
  if (!account->has_value()) {
    eprint("RefLink not found: {}\nCreate one with: vmr migrate ref-init {}\n", link_text,
           words[0]);
    return fail(Error::AccountNotFound);
  }
  // Parsed only once the account is known to be present, since the inner optional is dereferenced
  // here.
  auto parsed = parse_ref_link((*account)->data);
  if (!parsed) {
    print_with_error("Error parsing RefLink: {error}\n", parsed.error());
    return fail(Error::InvalidArgument);
  }
  const RefLink& l = *parsed;
  stderr_write("=== REFERRAL LINK ===\n");
  print_field("PDA:", kReferralLabelWidth, link_text);
  print_field("Referrer:", kReferralLabelWidth, to_base58(l.referrer));
  if (l.parent != Pubkey{}) print_field("Referred By:", kReferralLabelWidth, to_base58(l.parent));
  // The stored level counts from zero and the display from one: 0 prints as L1 and 2 as L3.
  print_field("Level:", kReferralLabelWidth, "L" + std::to_string(l.level + 1));
  print_newline();
  print_field("Referrals:", kReferralLabelWidth, l.referrals);
  print_field("Total Earned:", kReferralLabelWidth, l.total_earned);
  print_field("Claimed:", kReferralLabelWidth, l.claimed);
  // Compared before subtracting so that the result can't drop below zero: 500 earned and 200
  // claimed shows 300, while 200 earned and 500 claimed shows 0.
  print_field("Claimable:", kReferralLabelWidth,
              l.total_earned > l.claimed ? l.total_earned - l.claimed : 0);
  return {};
}

}  // namespace vmr

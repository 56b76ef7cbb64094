// The migrate subcommands that send without reading the pool: pause, unpause and the three steps
// of the authority hand-over.
#include "protocol/migrate/admin.hpp"

#include <array>
#include <string>

#include "core/output.hpp"
#include "pool/printers.hpp"
#include "protocol/migrate/conventions.hpp"
#include "protocol/migrate/printers.hpp"

namespace vmr {
namespace {

// All five subcommands here are scanned against this one-entry table, so the key pair path is the
// sole option it describes to scan_send_options.
constexpr std::array<OptionSpec, 1> kKeypairOnly = {kKeypairOption};

constexpr WordRefusal kInvalidNewAuthorityRefusal{"Invalid new authority: {word}\n",
                                                  Error::InvalidArgument};

// What these subcommands hold before they build their instruction.
struct SignerSession {
  SendSession session;
  Pubkey pool;
};

// The options from word `options_start` of the subcommand `command`, the session (the plain
// signer wording) and the pool address (the first word).
Result<SignerSession> open_signer_session(const Context& ctx, Args words, size_t options_start,
                                          std::string_view command) {
  // The words before `options_start` are positional and are left to the callers: 1 skips the pool,
  // 2 skips the pool and the new authority.
  auto scanned = scan_send_options(words, options_start, kKeypairOnly, {command});
  if (!scanned) return fail(scanned.error());
  // The session opens before the pool word is decoded, so a missing key pair is reported ahead of
  // a malformed address.
  auto session = open_send_session(ctx, send_flags(*scanned), kMigratePlainSignerWording);
  if (!session) return fail(session.error());
  // words[0] is read without a size check; both callers refuse an empty word list before they come
  // here.
  auto pool = parse_address_word(words[0], kInvalidAddressRefusal);
  if (!pool) return fail(pool.error());
  return SignerSession{std::move(*session), *pool};
}

// How refusals name the subcommand of `action`.
std::string_view authority_command(MigrationAuthorityAction action) {
  // Cancel breaks out to the last return, which also gives the function a result after the switch.
  switch (action) {
    case MigrationAuthorityAction::Initiate:
      return "vmr migrate auth-transfer";
    case MigrationAuthorityAction::Complete:
      return "vmr migrate auth-complete";
    case MigrationAuthorityAction::Cancel:
      break;
  }
  return "vmr migrate auth-cancel";
}

}  // namespace

CommandResult run_migrate_pause_command(const Context& ctx, Args words, bool pause) {
  const std::string_view word = pause ? "pause" : "unpause";
  if (words.empty()) {
    eprint("Usage: vmr migrate {} <pool_address> [--keypair <path>]\n", word);
    return fail(Error::InvalidArgument);
  }
  auto session =
      open_signer_session(ctx, words, 1, pause ? "vmr migrate pause" : "vmr migrate unpause");
  if (!session) return fail(session.error());

  // One builder serves both directions; `pause` alone tells them apart in the instruction.
  Instruction ix;
  build_migration_pause_ix(ix, session->session.program_id(), session->pool,
                           session->session.signer.public_key, pause);
  eprint("{} migration pool...\n", pause ? "Pausing" : "Unpausing");
  // The text is held in a named string because send_migrate_transaction receives a view of it and
  // prints it only after the send.
  const std::string success =
      std::string("Pool ") + (pause ? "paused" : "unpaused") + "! Signature: ";
  return send_migrate_transaction(session->session, std::span(&ix, 1), success,
                                  SendFailureWords::Failed);
}

CommandResult run_migrate_authority_command(const Context& ctx, Args words,
                                            MigrationAuthorityAction action) {
  const bool initiate = action == MigrationAuthorityAction::Initiate;
  if (words.empty()) {
    // The shape starts as the cancel form and is replaced for the other two actions, so one usage
    // line serves all three.
    std::string_view shape = "auth-cancel <pool>";
    if (initiate) shape = "auth-transfer <pool> <new_authority>";
    if (action == MigrationAuthorityAction::Complete) shape = "auth-complete <pool>";
    eprint("Usage: vmr migrate {} [--keypair <path>]\n", shape);
    return fail(Error::InvalidArgument);
  }
  // Only the hand-over's first step has a second address, so its options start at word 2. That
  // word is checked after the session is open, so a key pair failure is reported before a missing
  // or malformed new authority.
  auto session = open_signer_session(ctx, words, initiate ? 2 : 1, authority_command(action));
  if (!session) return fail(session.error());

  // Only Initiate fills this in. Complete and Cancel still hand it to the builder, as it was
  // default-initialised, next to the action that tells the steps apart.
  Pubkey new_authority;
  std::string_view label = "Cancelling authority transfer";
  if (initiate) {
    if (words.size() < 2) {
      stderr_write("New authority address required.\n");
      return fail(Error::InvalidArgument);
    }
    auto parsed = parse_address_word(words[1], kInvalidNewAuthorityRefusal);
    if (!parsed) return fail(parsed.error());
    new_authority = *parsed;
    label = "Initiating authority transfer";
  } else if (action == MigrationAuthorityAction::Complete) {
    label = "Completing authority transfer";
  }

  // Printed once every word has been accepted, so a refusal is never preceded by a progress label.
  print_progress_label(label);
  Instruction ix;
  build_migration_authority_ix(ix, session->session.program_id(), session->pool,
                               session->session.signer.public_key, action, new_authority);
  return send_migrate_transaction(session->session, std::span(&ix, 1),
                                  "Success! Signature: ", SendFailureWords::Failed);
}

}  // namespace vmr

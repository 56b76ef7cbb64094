// The `registry` subcommands that send: init, register, unregister and transfer-auth. Each sends
// one instruction signed and paid for by the loaded key pair alone.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
#include "pool/args.hpp"
#include "protocol/registry/instructions.hpp"
#include "protocol/registry/subcommands.hpp"

namespace vmr {
namespace {

// The compute unit figure handed to send_and_report for each instruction sent from here, whichever
// subcommand built it.
constexpr uint32_t kRegistryComputeUnits = 100'000;

// Shared by the option tables and by the lookups through its name, so the spelling that is scanned
// and the one that is read cannot drift apart.
constexpr OptionSpec kRegistryOption{"--registry", OptionKind::Value};
// No --registry here: init derives the address from the program id instead of asking for it.
constexpr OptionSpec kRegistryInitOptions[] = {kKeypairOption, kDryRunOption};
constexpr OptionSpec kPoolOptions[] = {kRegistryOption, kKeypairOption, kDryRunOption};
constexpr OptionSpec kTransferOptions[] = {kRegistryOption,
                                           kKeypairOption,
                                           {"--new-authority", OptionKind::Value},
                                           {"--complete", OptionKind::Flag},
                                           {"--cancel", OptionKind::Flag},
                                           kDryRunOption};

// The --registry address of a subcommand that names an existing registry: "Error: Registry
// address required (--registry <address>)\n" (InvalidArgument) or "Error: Invalid registry
// address\n" (InvalidAddress).
Result<Pubkey> registry_option(const ScannedOptions& scanned) {
  // Missing and malformed addresses give different errors, and each message is printed here, so
  // callers only pass the error on.
  const auto text = scanned.value(kRegistryOption.name);
  if (!text) {
    stderr_write("Error: Registry address required (--registry <address>)\n");
    return fail(Error::InvalidArgument);
  }
  auto key = pubkey_from_base58(*text);
  if (!key) {
    stderr_write("Error: Invalid registry address\n");
    return fail(Error::InvalidAddress);
  }
  return *key;
}

// Wraps the one instruction as a span of length 1 without copying it, so `ix` must stay alive
// until the send returns. The callers keep it as a local.
CommandResult send_registry_ix(const SendSession& session, const Instruction& ix) {
  return send_and_report(session, std::span(&ix, 1), kRegistryComputeUnits);
}

// register and unregister: the pool word, then --registry, then the session.
CommandResult change_pool(const Context& ctx, Args words, bool add) {
  // The pool is read first, so when both the pool and the registry are missing the user hears
  // about the pool. The usage line is chosen by `add` to match the subcommand typed.
  auto pool = required_address_word(
      words, pool_wording(add ? "Usage: vmr registry register <pool> --registry <address>\n"
                              : "Usage: vmr registry unregister <pool> --registry <address>\n",
                          Error::MissingArgument, kPoolWordBare));
  if (!pool) return pool.error();
  // The check above succeeded, so a first word exists. It is kept as typed for the preview, while
  // the decoded key goes into the instruction.
  const std::string_view pool_text = words[0];
  // Scanning starts at word 1 because word 0 is the pool address, not an option.
  auto scanned = scan_send_options(words, 1, kPoolOptions,
                                   {add ? "vmr registry register" : "vmr registry unregister"});
  if (!scanned) return fail(scanned.error());
  auto registry = registry_option(*scanned);
  if (!registry) return fail(registry.error());

  // The session is opened only after the pool, the options and the registry address have passed,
  // so a typing mistake is reported before any session error.
  auto session = open_send_session(ctx, send_flags(*scanned));
  if (!session) return fail(session.error());
  stderr_write(add ? "\n=== REGISTER POOL ===\n" : "\n=== UNREGISTER POOL ===\n");
  // Dereferencing is fine without a test: registry_option has already failed the command if the
  // option was absent.
  print_field("Registry:", 10, *scanned->value(kRegistryOption.name));
  print_field("Pool:", 10, pool_text);
  print_preview_end(session->flags.dry_run, 10);

  // The two builders take the same arguments in the same order, with the session's signer last, so
  // only the choice of builder separates adding from removing.
  Instruction ix;
  if (add) {
    build_register_pool_ix(ix, session->program_id(), *registry, *pool, session->signer.public_key);
  } else {
    build_unregister_pool_ix(ix, session->program_id(), *registry, *pool,
                             session->signer.public_key);
  }
  return send_registry_ix(*session, ix);
}

}  // namespace

// Unlike the other subcommands, init has to open the session before it knows the registry address,
// because the derivation needs the session's program id.
CommandResult registry_init(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kRegistryInitOptions, {"vmr registry init"});
  if (!scanned) return fail(scanned.error());
  auto session = open_send_session(ctx, send_flags(*scanned));
  if (!session) return fail(session.error());
  // The registry lives at the program address of its seed, which the program signs for when it
  // creates the account; a fresh key pair's account could not be created by this transaction.
  auto registry = derive_registry_pda(session->program_id());
  if (!registry) {
    stderr_write("Error: Failed to derive the registry address\n");
    return fail(registry.error());
  }
  stderr_write("\n=== INITIALIZE REGISTRY ===\n");
  // The derived address is shown because the later subcommands do not derive it; they ask for it
  // through --registry.
  print_field("Registry:", 11, to_base58(registry->address));
  print_field("Authority:", 11, to_base58(session->signer.public_key));
  print_preview_end(session->flags.dry_run, 11);

  Instruction ix;
  build_registry_init_ix(ix, session->program_id(), registry->address, session->signer.public_key);
  return send_registry_ix(*session, ix);
}

CommandResult registry_register(const Context& ctx, Args words) {
  return change_pool(ctx, words, true);
}

CommandResult registry_unregister(const Context& ctx, Args words) {
  return change_pool(ctx, words, false);
}

// One subcommand with three modes, chosen by flags: complete, cancel or initiate. The options, the
// registry address and the session are handled once for all three. Each mode then prints its own
// preview before building and sending its instruction.
CommandResult registry_transfer_auth(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kTransferOptions, {"vmr registry transfer-auth"});
  if (!scanned) return fail(scanned.error());
  auto registry = registry_option(*scanned);
  if (!registry) return fail(registry.error());
  // Holds the address as typed for the previews; registry_option succeeding means the value is
  // present.
  const std::string_view registry_text = *scanned->value(kRegistryOption.name);
  auto session = open_send_session(ctx, send_flags(*scanned));
  if (!session) return fail(session.error());
  const bool dry_run = session->flags.dry_run;
  // A reference into the session, so the session must outlive each use of it below.
  const Pubkey& signer = session->signer.public_key;
  Instruction ix;

  // --complete wins over --cancel; with neither the transfer is initiated.
  if (scanned->has("--complete")) {
    stderr_write("\n=== COMPLETE AUTHORITY TRANSFER ===\n");
    print_field("Registry:", 12, registry_text);
    print_field("New Authority (signer):", 24, to_base58(signer));
    print_preview_end(dry_run, 6);
    // In this mode the loaded key pair belongs to the new authority, which is why the preview
    // labels the signer that way and no --new-authority is read.
    build_registry_complete_transfer_ix(ix, session->program_id(), *registry, signer);
    return send_registry_ix(*session, ix);
  }
  if (scanned->has("--cancel")) {
    stderr_write("\n=== CANCEL AUTHORITY TRANSFER ===\n");
    print_field("Registry:", 11, registry_text);
    print_field("Authority:", 11, to_base58(signer));
    print_preview_end(dry_run, 6);
    // Cancelling names only the registry and the signer; the proposed authority is not passed.
    build_registry_cancel_transfer_ix(ix, session->program_id(), *registry, signer);
    return send_registry_ix(*session, ix);
  }

  // Looked up only when initiating, so --complete and --cancel work without it and ignore it if
  // given. The session is already open here, so a failure to open it is reported before a missing
  // --new-authority.
  const auto new_text = scanned->value("--new-authority");
  if (!new_text) {
    stderr_write(
        "Error: --new-authority <pubkey> required to initiate transfer\n"
        "       Use --complete to complete a pending transfer\n"
        "       Use --cancel to cancel a pending transfer\n");
    return fail(Error::MissingArgument);
  }
  auto new_authority = pubkey_from_base58(*new_text);
  if (!new_authority) {
    stderr_write("Error: Invalid new authority address\n");
    return fail(Error::InvalidAddress);
  }
  stderr_write("\n=== INITIATE AUTHORITY TRANSFER ===\n");
  print_field("Registry:", 19, registry_text);
  print_field("Current Authority:", 19, to_base58(signer));
  print_field("New Authority:", 19, *new_text);
  print_preview_end(dry_run, 19);
  // The only one of the three builders that takes two authorities: the signer giving up the role,
  // then the key meant to receive it.
  build_registry_initiate_transfer_ix(ix, session->program_id(), *registry, signer, *new_authority);
  auto sent = send_registry_ix(*session, ix);
  // The next step is printed only when the send reports success. The result itself is returned
  // unchanged either way.
  if (sent) {
    stderr_write(
        "\nTransfer initiated. New authority must call:\n"
        "  vmr registry transfer-auth --complete --keypair <new_auth.json>\n");
  }
  return sent;
}

}  // namespace vmr

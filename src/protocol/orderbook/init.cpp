// `vmr orderbook init <pool> [--keypair <path>] [--dry-run]`: creates a pool's order book under a
// fresh key pair: the account (4,736 bytes, rent-exempt, owned by the program), then the
// program's init instruction.
#include <array>

#include "core/keypair_source.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "pool/tx_frame.hpp"
#include "protocol/orderbook/book_accounts.hpp"
#include "protocol/orderbook/commands.hpp"
#include "protocol/orderbook/instructions.hpp"
#include "protocol/orderbook/session.hpp"

namespace vmr {
namespace {

constexpr uint32_t kInitComputeUnits = 100'000;
constexpr uint8_t kInitNextStepsAction = 42;
constexpr OptionSpec kInitOptions[] = {kKeypairOption, kDryRunOption};

}  // namespace

CommandResult orderbook_init(Args words) {
  if (words.empty()) {
    print_error_pool_address_required();
    stderr_write("Usage: vmr orderbook init <pool>\n");
    return fail(Error::MissingArgument);
  }
  auto pool = pubkey_from_base58(words[0]);
  if (!pool) {
    print_error_invalid_pool_address_bare();
    return fail(Error::InvalidAddress);
  }
  auto scanned = scan_options(words, 1, kInitOptions);
  if (!scanned) return fail(scanned.error());
  const FrameOptions options = frame_options(*scanned);

  auto session = open_book_session(options.keypair_path);
  if (!session) return fail(session.error());
  auto book = generate_keypair();
  if (!book) return fail(book.error());
  const std::string book_text = to_base58(book->pubkey);

  std::string preview = "\n=== INITIALIZE ORDERBOOK ===\nPool: " + std::string(words[0]) +
                        "\nOrderbook: " + book_text +
                        "\nAuthority: " + to_base58(session->signer.pubkey) + "\n";
  if (options.dry_run) preview += "Mode: DRY RUN\n";
  stderr_write(preview + "\n");

  std::array<Instruction, 2> ixs;
  build_system_create_account_ix(ixs[0], session->signer.pubkey, book->pubkey,
                                 kOrderbookRentLamports, kOrderbookAccountSize,
                                 session->config.program_id);
  build_init_orderbook_ix(ixs[1], session->config.program_id, book->pubkey, *pool,
                          session->signer.pubkey, kSystemProgramId);
  const Signer new_account[] = {*book};
  auto sent = send_book_transaction(*session, ixs, new_account, kInitComputeUnits, options.dry_run);
  if (!sent) return sent;
  NextSteps steps;
  steps.args[kSlotOrderbook] = book_text;
  steps.action = kInitNextStepsAction;
  print_next_steps(steps);
  return {};
}

}  // namespace vmr

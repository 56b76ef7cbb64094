// `vmr orderbook init <pool> [--keypair <path>] [--dry-run]`: creates a pool's order book under a
// fresh key pair: the account (4,736 bytes, rent-exempt, owned by the program), then the
// program's init instruction. The new account signs beside the payer.
#include "protocol/orderbook/init.hpp"

#include <array>
#include <string>

#include "core/console.hpp"
#include "core/keypair_source.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "protocol/orderbook/book_accounts.hpp"
#include "protocol/orderbook/instructions.hpp"

namespace vmr {
namespace {

// Compute-unit limit handed to the send options for both instructions together.
constexpr uint32_t kInitComputeUnits = 100'000;
constexpr uint8_t kInitNextStepsAction = 42;
// The options accepted after the pool word; the scan below is given no others.
constexpr OptionSpec kInitOptions[] = {kKeypairOption, kDryRunOption};

}  // namespace

CommandResult orderbook_init(const Context& ctx, Args words) {
  auto pool = required_address_word(words, pool_wording("Usage: vmr orderbook init <pool>\n",
                                                        Error::MissingArgument, kPoolWordBare));
  if (!pool) return pool.error();
  // Scanning starts at word 1 because word 0 is the pool address, already checked above.
  auto scanned = scan_send_options(words, 1, kInitOptions, {"vmr orderbook init"});
  if (!scanned) return fail(scanned.error());
  const SendFlags flags = send_flags(*scanned);

  // Opened before the key pair is generated and anything is printed, so a missing signer or bad
  // configuration ends the command without a preview.
  auto session = open_send_session(ctx, flags);
  if (!session) return fail(session.error());
  // Each run makes a new key pair, so repeating the command addresses a different book account.
  auto book = generate_keypair(ctx.seams());
  if (!book) return fail(book.error());
  const Pubkey& payer = session->signer.public_key;
  // Kept as text because it is used twice: in the preview and in the next steps after the send.
  const std::string book_text = to_base58(book->pubkey);

  print_text("\n=== INITIALIZE ORDERBOOK ===\n");
  print_field("Pool:", 6, words[0]);
  print_field("Orderbook:", 11, book_text);
  print_field("Authority:", 11, to_base58(payer));
  print_preview_end(flags.dry_run, 6);

  std::array<Instruction, 2> ixs;
  // The account has to exist with its full size and owner before the init instruction can use it,
  // so creation comes first. The funding matches the size: (4,736 + 128 bytes of overhead) * 6,960
  // lamports = 33,853,440. Changing the size means changing the lamports too.
  build_system_create_account_ix(ixs[0], payer, book->pubkey, kOrderbookRentLamports,
                                 kOrderbookAccountSize, session->program_id());
  build_init_orderbook_ix(ixs[1], session->program_id(), book->pubkey, *pool, payer,
                          kSystemProgramId);
  // Both instructions mark the payer and the new book as signers, so the transaction needs both
  // keys. The book's key is used for this signature and is not stored by this function.
  const std::array<Signer, 2> signers = {Signer{session->signer, payer}, *book};
  const SendResult result = send_and_confirm(session->client, ixs, payer, signers,
                                             send_options_for(flags, kInitComputeUnits));
  return report_send(*session, result,
                     next_steps_with(kInitNextStepsAction, kSlotOrderbook, book_text));
}

}  // namespace vmr

/*
 * Turns words and pool accounts into checked values for the migrate subcommands, and turns send
 * results into messages and exit errors. A subcommand that works on a pool calls
 * open_migration_session, which gathers signer, address, amount and decoded pool and stops at the
 * first failure. It then builds its instructions and passes them to send_migrate_transaction with
 * that session. Byte triples take two steps: one function tests the text and the other stores its
 * parts, both through the same walk so that they agree on the format.
 */
#include "protocol/migrate/conventions.hpp"

#include "core/console.hpp"
#include "core/output.hpp"
#include "protocol/migrate/printers.hpp"

namespace vmr {
namespace {

void print_simulation_outcome(bool success) {
  eprint("Simulation: {}\n", success ? "would succeed" : "would fail");
}

// The parts of a byte triple, each handed to `take` in order; false at a part that is no 8-bit
// number or past the third.
template <class Take>
bool each_triple_part(std::string_view text, Take take) {
  // "10,20" hands over 10 and 20, finds no further comma and returns true. "1,2,3,4" hands over
  // three parts, still has a comma after the third, and leaves the loop for the false below.
  for (size_t part = 0; part < 3; ++part) {
    const size_t comma = text.find(',');
    // Without a comma, `comma` is npos and substr takes the whole remaining text, so the last part
    // needs no case of its own.
    const auto value = parse_decimal<uint8_t>(text.substr(0, comma));
    if (!value) return false;
    // Parts are handed over before later ones are checked: "5,300" delivers 5 and then fails. A
    // caller that stores parts should therefore have tested the text first.
    take(part, *value);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool reads_as_byte_triple(std::string_view text) {
  return each_triple_part(text, [](size_t, uint8_t) {});
}

void read_byte_triple(std::string_view text, std::array<uint8_t, 3>& parts) {
  // The result is dropped because the text is expected to have passed reads_as_byte_triple; the
  // callback writes only the parts present.
  each_triple_part(text, [&](size_t part, uint8_t value) { parts[part] = value; });
}

Result<MigrationPool> read_migration_pool(const RpcClient& client, const Pubkey& program_id,
                                          const Pubkey& pool, std::string_view pool_text,
                                          const AccountReadWording& wording) {
  auto data = read_program_account_data(client, program_id, pool, pool_text, wording);
  if (!data) return fail(data.error());
  auto decoded = parse_migration_pool_account(*data);
  if (!decoded) {
    // The decoder's own error survives only in this printed line; the caller gets InvalidArgument
    // whatever the cause.
    print_with_error(wording.invalid, decoded.error());
    return fail(Error::InvalidArgument);
  }
  return decoded;
}

Result<MigrationSession> open_migration_session(const Context& ctx, const SendFlags& flags,
                                                std::string_view pool_text,
                                                std::optional<std::string_view> amount_text,
                                                const SignerWording& signer) {
  auto session = open_send_session(ctx, flags, signer);
  if (!session) return fail(session.error());
  auto address = parse_address_word(pool_text, kPoolWordPlain);
  if (!address) return fail(address.error());
  // Stays 0 when the subcommand has no amount word, so the session's amount means something only
  // to callers that passed one.
  uint64_t amount = 0;
  if (amount_text) {
    auto parsed = parse_migrate_amount(*amount_text);
    if (!parsed) return fail(parsed.error());
    amount = *parsed;
  }
  auto pool = read_migration_pool(session->client, session->program_id(), *address, pool_text,
                                  kMigrationPoolRead);
  if (!pool) return fail(pool.error());
  // The session is moved out last because the pool read above still needs its client and program
  // id.
  return MigrationSession{std::move(*session), *address, *pool, amount};
}

Result<uint64_t> parse_migrate_amount(std::string_view text) {
  auto amount = parse_pool_u64(text);
  if (!amount) {
    print_invalid_amount(text);
    return fail(Error::InvalidArgument);
  }
  return amount;
}

CommandResult send_migrate_transaction(const SendSession& session,
                                       std::span<const Instruction> instructions,
                                       std::string_view success_text,
                                       SendFailureWords failure_words) {
  const SendResult result = send_in_session(session, instructions, kComputeUnitsMigrate);
  switch (result.tag) {
    case SendResult::Tag::sent:
      // Being sent is not enough for success: the signature is printed so that the user can look
      // the transaction up, and the command still fails.
      if (!result.confirmed) {
        eprint("Transaction sent but not confirmed: {}\n", to_base58(result.signature));
        return fail(Error::ConfirmationTimeout);
      }
      eprint("{}{}\n", success_text, to_base58(result.signature));
      return {};
    case SendResult::Tag::simulated:
      // A simulation that predicts failure still returns success, since the command did what was
      // asked; the prediction appears only in the printed line.
      print_simulation_outcome(result.success);
      return {};
    case SendResult::Tag::failed:
      eprint("{}{}\n",
             failure_words == SendFailureWords::TransactionFailed ? "Transaction failed: "
                                                                  : "Failed: ",
             result.message);
      return fail(*send_result_to_error(result));
  }
  return fail(Error::TransactionFailed);
}

}  // namespace vmr

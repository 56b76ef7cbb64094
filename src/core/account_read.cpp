/*
 * Fetches one account for a command and turns a failure into one printed message plus the error to
 * return. The data reader builds on the account reader and adds the existence and size checks, so
 * errors coming up from the lower step have already been reported.
 */
#include "core/account_read.hpp"

#include <utility>

#include "core/console.hpp"
#include "core/output.hpp"

namespace vmr {

Result<std::optional<AccountInfo>> read_program_account(const RpcClient& client,
                                                        const Pubkey& program_id,
                                                        const Pubkey& address,
                                                        const AccountReadWording& wording) {
  auto account = rpc_get_program_account(client, address, program_id, "confirmed");
  // Success includes an empty optional, so absence passes through here unprinted and is left to
  // the caller.
  if (account) return account;
  // Another owner is not a failed read: the address names something that is not ours, and the
  // words say so whatever the command reads.
  if (account.error() == Error::InvalidAccountData) {
    print_not_program_account(address, program_id);
    return fail(Error::InvalidAccountData);
  }
  print_with_error(wording.fetch_failed, account.error());
  return fail(read_failure_error(account.error(), wording.fetch_failed_result));
}

Result<std::vector<uint8_t>> read_program_account_data(
    const RpcClient& client, const Pubkey& program_id, const Pubkey& address,
    std::string_view account_text, const AccountReadWording& wording, size_t min_size) {
  auto account = read_program_account(client, program_id, address, wording);
  // Return without printing: read_program_account has already written the message.
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    print_filled(wording.not_found, {{"{account}", account_text}});
    return fail(wording.not_found_result);
  }
  // With the default min_size of 0 this never fires, and empty data is returned as a success.
  if ((*account)->data.size() < min_size) {
    stderr_write(wording.invalid);
    return fail(Error::InvalidArgument);
  }
  return std::move((*account)->data);
}

}  // namespace vmr

// Read-only Solana JSON-RPC queries: one account, a program's accounts under filters, the
// rent-exempt minimum, a balance, an owner's token accounts, the slot, a token account's amount
// and an address's signatures. Each wrapper writes its own compact request text, sends it with
// rpc_request and picks the reply apart; none prints anything.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/program_accounts_reply.hpp"
#include "core/row_spool.hpp"
#include "core/rpc.hpp"

namespace vmr {

// One getProgramAccounts filter.
struct AccountFilter {
  static constexpr uint8_t kDataSize = 0;
  static constexpr uint8_t kMemcmp = 1;
  static constexpr size_t kMaxMemcmpBytes = 64;

  uint64_t value = 0;              // the memcmp offset, or the data size
  std::span<const uint8_t> bytes;  // memcmp only; borrowed, at most 64 bytes, sent as base58
  uint8_t kind = kDataSize;

  static AccountFilter data_size(uint64_t size) { return {size, {}, kDataSize}; }
  static AccountFilter memcmp(uint64_t offset, std::span<const uint8_t> bytes) {
    return {offset, bytes, kMemcmp};
  }
};

// Which token accounts of an owner: those of one token program, or those of one mint.
struct TokenAccountFilter {
  static constexpr uint8_t kMint = 0;
  static constexpr uint8_t kProgramId = 1;

  uint8_t kind = kProgramId;
  Pubkey key;  // the token program, or the mint
};

// One token account of an owner.
struct TokenAccountEntry {
  uint64_t amount = 0;  // raw token units
  Pubkey address;       // the token account
  Pubkey mint;
  Pubkey owner;
  uint8_t decimals = 0;
};

// One getSignaturesForAddress entry.
struct SignatureInfo {
  uint64_t slot = 0;
  int64_t block_time = 0;  // unix seconds; 0 when the node gives none
  std::string signature;   // base58, at most 88 bytes
  bool failed = false;
};

inline constexpr size_t kSignatureInfoMaxText = 88;

// Errors common to every wrapper below: those of rpc_request; RpcError for a reply that is not
// JSON (an HTML page, an empty body: no JSON-RPC node answered); NoResult for a reply without
// "result" (every JSON-RPC error reply); BadResponse for a reply of the wrong shape.

// getAccountInfo (base64). Nothing when no account lives at `pubkey`. `commitment` is written
// into the request unchanged. Further errors: the base58 errors of the owner; BadResponse for data
// that is not base64.
Result<std::optional<AccountInfo>> rpc_get_account_info(const RpcClient& client,
                                                        const Pubkey& pubkey,
                                                        std::optional<std::string_view> commitment);
// The same without a commitment (the node's default applies).
Result<std::optional<AccountInfo>> rpc_get_account_info_default(const RpcClient& client,
                                                                const Pubkey& pubkey);

// rpc_get_account_info for an account that the program `program_id` keeps (a pool, a farm, ...).
// An account that lives at `pubkey` under any other owner fails with InvalidAccountData: its bytes
// are not that program's state, whatever they look like. Listings keep only the program's
// accounts in the same way (rpc_stream_program_accounts).
Result<std::optional<AccountInfo>> rpc_get_program_account(
    const RpcClient& client, const Pubkey& pubkey, const Pubkey& program_id,
    std::optional<std::string_view> commitment);

// "Account <address> is not owned by the program <program_id>": the words for the refusal of
// rpc_get_program_account, which its callers put in their own frame (the wrapper itself says
// nothing).
std::string not_program_account_text(const Pubkey& address, const Pubkey& program_id);
// "Error: " + not_program_account_text + "\n" on standard error: the command line's frame.
void print_not_program_account(const Pubkey& address, const Pubkey& program_id);

// The error a command gives when a read at one of its steps fails with `read_error`: the step's
// own `step_error`, unless the read could not reach the node and `step_error` would hide that; then
// the read's error, so that a network failure ends the command as one (exit 2) whatever the step
// names.
Error read_failure_error(Error read_error, Error step_error);

// The part of each account's data a listing asks for ("dataSlice"): `length` bytes from
// `offset`, fewer where the data ends sooner. Filters still apply to the whole data.
struct DataSlice {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// A getProgramAccounts request (base64). With `filters` (even an empty list) it carries
// "filters"; without, none. With `slice` it carries "dataSlice".
struct ProgramAccountsQuery {
  std::optional<std::span<const AccountFilter>> filters;
  std::optional<DataSlice> slice;
};

// getProgramAccounts (base64), whole accounts. Entries whose address or owner do not decode, and
// entries of another owner than `program_id`, are skipped; data that is not base64 is
// BadResponse. InvalidArgument for a memcmp filter of more than 64 bytes.
Result<std::vector<ProgramAccount>> rpc_get_program_accounts(
    const RpcClient& client, const Pubkey& program_id,
    std::optional<std::span<const AccountFilter>> filters);

// getProgramAccounts read while the reply arrives (rpc_request_stream): `sink` gets each entry as
// soon as its element has been read, so a listing of any size costs the rows the caller keeps,
// not the reply. Only entries owned by `program_id` reach the sink: whatever else a node puts into
// the listing is skipped and counted nowhere. The sink is restarted at the start of every attempt
// (a retry after a network fault or a 5xx starts the listing over), and whatever it received
// counts only when the call succeeds: on an error the caller drops it. Errors: those of
// rpc_request_stream and of ProgramAccountsReader::finish (program_accounts_reply.hpp), but
// RpcError for a body that is not JSON; InvalidArgument for a memcmp filter of more than 64 bytes.
Result<void> rpc_stream_program_accounts(const RpcClient& client, const Pubkey& program_id,
                                         const ProgramAccountsQuery& query,
                                         ProgramAccountSink& sink);

// A listing's rows and the number of entries it held, rows or not (listings that count every
// account the node returned, also those that do not decode). `Rows` is a std::vector, or a
// RowSpool (row_spool.hpp) for a listing that keeps every row of any number of accounts.
template <class Row, class Rows = std::vector<Row>>
struct ProgramAccountRows {
  Rows rows;
  size_t listed = 0;
};

// The rows `row_of` makes of a listing's entries (std::optional<Row> row_of(const
// ProgramAccountView&); nothing drops the entry), in the node's order, the first `max_rows` of
// them. Each entry is decoded into its row while the reply arrives: only the rows are kept, never
// the accounts.
template <class Row, class RowOf, class Rows = std::vector<Row>>
class ProgramAccountRowSink final : public ProgramAccountSink {
 public:
  ProgramAccountRowSink(RowOf& row_of, size_t max_rows) : row_of_(row_of), max_rows_(max_rows) {}
  void restart() override {
    listing_.rows.clear();
    listing_.listed = 0;
  }
  void entry(const ProgramAccountView& view) override {
    ++listing_.listed;
    if (listing_.rows.size() >= max_rows_) return;
    std::optional<Row> row = row_of_(view);
    if (row) listing_.rows.push_back(std::move(*row));
  }
  ProgramAccountRows<Row, Rows> take() { return std::move(listing_); }

 private:
  RowOf& row_of_;
  const size_t max_rows_;
  ProgramAccountRows<Row, Rows> listing_;
};

template <class Row, class RowOf>
Result<ProgramAccountRows<Row>> rpc_list_program_account_rows(
    const RpcClient& client, const Pubkey& program_id, const ProgramAccountsQuery& query,
    RowOf&& row_of, size_t max_rows = std::numeric_limits<size_t>::max()) {
  ProgramAccountRowSink<Row, std::remove_reference_t<RowOf>> collect(row_of, max_rows);
  auto read = rpc_stream_program_accounts(client, program_id, query, collect);
  if (!read) return fail(read.error());
  return collect.take();
}

// rpc_list_program_account_rows with the rows in a RowSpool: memory stays the same whatever the
// number of rows. For listings that print every row after something that needs the whole listing
// (its count).
template <class Row, class RowOf>
Result<ProgramAccountRows<Row, RowSpool<Row>>> rpc_spool_program_account_rows(
    const RpcClient& client, const Pubkey& program_id, const ProgramAccountsQuery& query,
    RowOf&& row_of, size_t max_rows = std::numeric_limits<size_t>::max()) {
  ProgramAccountRowSink<Row, std::remove_reference_t<RowOf>, RowSpool<Row>> collect(row_of,
                                                                                    max_rows);
  auto read = rpc_stream_program_accounts(client, program_id, query, collect);
  if (!read) return fail(read.error());
  return collect.take();
}

// The rows alone (rpc_list_program_account_rows).
template <class Row, class RowOf>
Result<std::vector<Row>> rpc_collect_program_accounts(const RpcClient& client,
                                                      const Pubkey& program_id,
                                                      const ProgramAccountsQuery& query,
                                                      RowOf&& row_of) {
  auto listing = rpc_list_program_account_rows<Row>(client, program_id, query, row_of);
  if (!listing) return fail(listing.error());
  return std::move(listing->rows);
}

// getMinimumBalanceForRentExemption: lamports for `size` bytes.
Result<uint64_t> rpc_get_min_rent_exemption(const RpcClient& client, uint64_t size);

// getBalance in lamports.
Result<uint64_t> rpc_get_balance(const RpcClient& client, const Pubkey& pubkey,
                                 std::optional<std::string_view> commitment);
Result<uint64_t> rpc_get_balance_default(const RpcClient& client, const Pubkey& pubkey);

// getTokenAccountsByOwner (jsonParsed, confirmed). Entries with an undecodable key or a
// non-decimal amount are skipped.
Result<std::vector<TokenAccountEntry>> rpc_get_token_accounts_by_owner(
    const RpcClient& client, const Pubkey& owner, const TokenAccountFilter& filter);

// getSlot (confirmed).
Result<uint64_t> rpc_get_slot(const RpcClient& client);

// The amount in an SPL token account's data (the u64 at bytes 64..71); nothing for data of 71
// bytes or fewer.
std::optional<uint64_t> token_account_amount(std::span<const uint8_t> data);

// The amount of an SPL token account (token_account_amount of its data). Nothing when the read
// fails, the account is absent or its data holds 71 bytes or fewer.
std::optional<uint64_t> fetch_token_account_amount(const RpcClient& client,
                                                   const Pubkey& token_account);

// getSignaturesForAddress, newest first, at most `limit`. A "result" that is not an array is a
// ParseError; elements that are not objects are skipped.
Result<std::vector<SignatureInfo>> rpc_get_signatures_for_address(const RpcClient& client,
                                                                  const Pubkey& address,
                                                                  uint64_t limit);

// getTransaction ("json", confirmed): the lamports `account` gained (negative: lost) in the landed
// transaction `signature`, as the node recorded the balances before and after it (its fee
// included). Nothing while the node has no such transaction. BadResponse for a reply without the
// two balance lists of the message's keys, or without `account` among those keys.
Result<std::optional<int64_t>> rpc_get_transaction_sol_change(const RpcClient& client,
                                                              const Signature& signature,
                                                              const Pubkey& account);

}  // namespace vmr

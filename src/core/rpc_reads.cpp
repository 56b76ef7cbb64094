/*
 * Builds the parameter text of JSON-RPC read queries, sends them through the transport and turns
 * the replies into typed values. Single-answer queries go through call(), which parses the whole
 * body and points at its "result"; the wrapper then checks the shape of that part and decodes it.
 * Program listings go another way: the transport feeds the body in pieces to ListingBody, whose
 * reader hands entries through OwnedEntries to the caller's sink, so the reply is never held as
 * one tree. Each query stands alone: no state is kept between calls, and pointers into a parsed
 * reply are used only while its Reply lives.
 */
#include "core/rpc_reads.hpp"

#include <fmt/format.h>

#include <charconv>

#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/program_accounts_reply.hpp"

namespace vmr {
namespace {

// The error of a reply body that could not be read: a body that is not JSON at all (an HTML page,
// an empty body, text) means no JSON-RPC node answered, which is a failure of the node, not of the
// data asked for.
Error unreadable_reply_error(Error read_error) {
  return read_error == Error::ParseError ? Error::RpcError : read_error;
}

// Sends a request and returns its parsed reply and the "result" member.
struct Reply {
  Json tree;
  // Points into `tree`, so it is good only as long as this Reply lives. A copy of a Reply would
  // still point into the original's tree.
  const Json* result = nullptr;
};

// Fails in stages: a transport error is passed on as it is, a body that does not parse goes
// through unreadable_reply_error, and parsed JSON that is no object or lacks "result" is NoResult.
// A "result" of null succeeds here, because for some methods null is an answer; the wrappers judge
// it.
Result<Reply> call(const RpcClient& client, const std::string& body) {
  auto text = rpc_request(client, body);
  if (!text) return fail(text.error());
  auto tree = json_parse(*text);
  if (!tree) return fail(unreadable_reply_error(tree.error()));
  Reply reply{std::move(*tree)};
  if (!reply.tree.is_object()) return fail(Error::NoResult);
  auto it = reply.tree.find("result");
  if (it == reply.tree.end()) return fail(Error::NoResult);
  reply.result = &*it;
  return reply;
}

// The type is checked before the conversion, so a string, null or a number with a fraction such as
// 5.5 is BadResponse rather than some integer.
Result<uint64_t> integer_result(const Json& value) {
  if (!value.is_number_integer()) return fail(Error::BadResponse);
  return json_value_as_u64(value);
}

// An outer error means a damaged reply; success holding nothing means that there is no account.
// Callers must test both before they dereference.
Result<std::optional<AccountInfo>> parse_account_info(const Json& result) {
  if (result.is_null()) return std::nullopt;
  if (!result.is_object()) return fail(Error::BadResponse);
  // A null result, a missing "value" and a null "value" all read as an absent account; a "value"
  // of any other kind than an object is a damaged reply.
  auto it = result.find("value");
  if (it == result.end() || it->is_null()) return std::nullopt;
  const Json& value = *it;
  if (!value.is_object()) return fail(Error::BadResponse);

  AccountInfo info;
  auto lamports = json_get_field(value, "lamports");
  if (!lamports) return fail(lamports.error());
  info.lamports = json_value_as_u64(**lamports);
  auto owner_text = json_get_string(value, "owner");
  if (!owner_text) return fail(owner_text.error());
  auto owner = pubkey_from_base58(*owner_text);
  if (!owner) return fail(owner.error());
  info.owner = *owner;
  auto text = json_get_account_data(value);
  if (!text) return fail(text.error());
  // Data that is not base64 is a damaged reply, as data of the wrong kind is.
  auto data = base64_decode(*text);
  if (!data) return fail(Error::BadResponse);
  info.data = std::move(*data);
  auto rent_epoch = json_get_field(value, "rentEpoch");
  if (!rent_epoch) return fail(rent_epoch.error());
  info.rent_epoch = json_value_as_u64(**rent_epoch);
  info.executable = json_get_executable(value);
  return info;
}

// Has three outcomes: an entry, nothing for an element to skip, or an error, on which
// rpc_get_token_accounts_by_owner gives up the whole list. A missing member is an error, while a
// key or amount that is present as text but does not decode only skips the element.
Result<std::optional<TokenAccountEntry>> parse_token_account(const Json& element) {
  // Walks down one level per step, so after the loop `info` is the parsed token data at
  // account.data.parsed.info. The account's own address is not in there; it is read from `element`
  // itself.
  const Json* info = &element;
  for (std::string_view step : {"account", "data", "parsed", "info"}) {
    auto next = json_get_field(*info, step);
    if (!next) return fail(next.error());
    info = *next;
  }
  // Each member is judged in turn: one that does not decode skips the element at once, before the
  // members after it are looked at.
  auto address_text = json_get_string(element, "pubkey");
  if (!address_text) return fail(address_text.error());
  auto address = pubkey_from_base58(*address_text);
  if (!address) return std::nullopt;
  auto mint_text = json_get_string(*info, "mint");
  if (!mint_text) return fail(mint_text.error());
  auto mint = pubkey_from_base58(*mint_text);
  if (!mint) return std::nullopt;
  auto owner_text = json_get_string(*info, "owner");
  if (!owner_text) return fail(owner_text.error());
  auto owner = pubkey_from_base58(*owner_text);
  if (!owner) return std::nullopt;
  auto token_amount = json_get_field(*info, "tokenAmount");
  if (!token_amount) return fail(token_amount.error());
  auto amount_text = json_get_string(**token_amount, "amount");
  if (!amount_text) return fail(amount_text.error());
  uint64_t amount = 0;
  auto [end, ec] =
      std::from_chars(amount_text->data(), amount_text->data() + amount_text->size(), amount);
  // The whole text must be one decimal u64. "12a" stops early and fails the end test, "-1" is no
  // unsigned number, and 18446744073709551616 (2^64) is out of range, whereas 18446744073709551615
  // is accepted.
  if (amount_text->empty() || ec != std::errc{} ||
      end != amount_text->data() + amount_text->size()) {
    return std::nullopt;
  }
  auto decimals = json_get_field(**token_amount, "decimals");
  if (!decimals) return fail(decimals.error());
  if (!(*decimals)->is_number_integer()) return fail(Error::BadResponse);
  return TokenAccountEntry{amount, *address, *mint, *owner,
                           static_cast<uint8_t>(json_value_as_u64(**decimals))};
}

// Starts with a comma because it is appended after another member of the same JSON object; without
// a commitment it adds nothing. The value is not escaped, so it must be plain text that can stand
// between JSON quotes.
std::string commitment_member(std::optional<std::string_view> commitment) {
  return commitment ? fmt::format(R"(,"commitment":"{}")", *commitment) : std::string();
}

}  // namespace

Result<std::optional<AccountInfo>> rpc_get_account_info(
    const RpcClient& client, const Pubkey& pubkey, std::optional<std::string_view> commitment) {
  // Doubled braces are fmt's escape for one literal brace. With "confirmed" the parameters become
  // "<pubkey>",{"encoding":"base64","commitment":"confirmed"}; base64 is what parse_account_info
  // decodes.
  auto body = rpc_request_body("getAccountInfo",
                               fmt::format(R"("{}",{{"encoding":"base64"{}}})", to_base58(pubkey),
                                           commitment_member(commitment)));
  auto reply = call(client, body);
  if (!reply) return fail(reply.error());
  return parse_account_info(*reply->result);
}

Result<std::optional<AccountInfo>> rpc_get_account_info_default(const RpcClient& client,
                                                                const Pubkey& pubkey) {
  return rpc_get_account_info(client, pubkey, std::nullopt);
}

Result<std::optional<AccountInfo>> rpc_get_program_account(
    const RpcClient& client, const Pubkey& pubkey, const Pubkey& program_id,
    std::optional<std::string_view> commitment) {
  auto account = rpc_get_account_info(client, pubkey, commitment);
  // Tests the read, then the account's presence, and only then the owner. A failed read and an
  // absent account therefore pass through unchanged, and InvalidAccountData always means that an
  // account was there.
  if (account && *account && (*account)->owner != program_id) {
    return fail(Error::InvalidAccountData);
  }
  return account;
}

std::string not_program_account_text(const Pubkey& address, const Pubkey& program_id) {
  return fmt::format("Account {} is not owned by the program {}", to_base58(address),
                     to_base58(program_id));
}

void print_not_program_account(const Pubkey& address, const Pubkey& program_id) {
  eprint("Error: {}\n", not_program_account_text(address, program_id));
}

Error read_failure_error(Error read_error, Error step_error) {
  // The read's error wins only where the step's error would hide a network failure. If both are
  // network errors, or the read's is not one, the step's own error is given.
  if (is_network_error(read_error) && !is_network_error(step_error)) return read_error;
  return step_error;
}

namespace {

// The body of a getProgramAccounts request.
Result<std::string> program_accounts_request(const Pubkey& program_id,
                                             const ProgramAccountsQuery& query) {
  std::string params = fmt::format(R"("{}",{{"encoding":"base64")", to_base58(program_id));
  if (query.filters) {
    params += R"(,"filters":[)";
    for (size_t i = 0; i < query.filters->size(); ++i) {
      const AccountFilter& f = (*query.filters)[i];
      if (i > 0) params += ',';
      if (f.kind == AccountFilter::kMemcmp) {
        // The limit counts raw bytes, not the longer base58 text made from them. An oversized
        // filter fails while the text is being built, before any request is sent.
        if (f.bytes.size() > AccountFilter::kMaxMemcmpBytes) return fail(Error::InvalidArgument);
        params += fmt::format(R"({{"memcmp":{{"offset":{},"bytes":"{}"}}}})", f.value,
                              base58_encode(f.bytes));
      } else {
        params += fmt::format(R"({{"dataSize":{}}})", f.value);
      }
    }
    params += ']';
  }
  if (query.slice) {
    params += fmt::format(R"(,"dataSlice":{{"offset":{},"length":{}}})", query.slice->offset,
                          query.slice->length);
  }
  params += '}';
  return rpc_request_body("getProgramAccounts", params);
}

// Hands on only the entries that the listed program owns. A node or a proxy in between can put
// any account into a listing; the bytes of another program's account are not this program's
// state, whatever they look like, so they are dropped here as rpc_get_program_account refuses them.
class OwnedEntries : public ProgramAccountSink {
 public:
  // Keeps its own copy of the program id but only a reference to the sink, which must outlive this
  // object.
  OwnedEntries(const Pubkey& program_id, ProgramAccountSink& sink)
      : program_id_(program_id), sink_(sink) {}
  // Must be passed on: the caller's sink drops what a failed attempt gave it, or a retry would
  // list the same accounts twice.
  void restart() override { sink_.restart(); }
  void entry(const ProgramAccountView& view) override {
    if (view.owner == program_id_) sink_.entry(view);
  }

 private:
  const Pubkey program_id_;
  ProgramAccountSink& sink_;
};

// The transport's body sink over the listing's reader.
class ListingBody : public RpcBodySink {
 public:
  ListingBody(const Pubkey& program_id, ProgramAccountSink& sink)
      : owned_(program_id, sink), reader_(program_id, owned_) {}
  void start() override { reader_.reset(); }
  // Never reports an error, so the transfer is not cut short for a body that turns out unreadable;
  // the reader's verdict comes in finish().
  Result<void> feed(std::string_view bytes) override {
    reader_.feed(bytes);
    return {};
  }
  // Maps a parse failure to RpcError just as call() does, so a streamed listing and a single read
  // report a non-JSON body alike.
  Result<void> finish() override {
    auto read = reader_.finish();
    if (!read) return fail(unreadable_reply_error(read.error()));
    return {};
  }

 private:
  // Declared before `reader_` on purpose: members are constructed in this order, and the reader is
  // given a reference to `owned_`. A copied ListingBody would have a reader tied to the original's
  // filter.
  OwnedEntries owned_;
  ProgramAccountsReader reader_;
};

}  // namespace

Result<void> rpc_stream_program_accounts(const RpcClient& client, const Pubkey& program_id,
                                         const ProgramAccountsQuery& query,
                                         ProgramAccountSink& sink) {
  auto body = program_accounts_request(program_id, query);
  if (!body) return fail(body.error());
  // Lives on this stack frame and is lent to the transport for the length of the call; both it and
  // the caller's sink are used only until the call returns.
  ListingBody listing(program_id, sink);
  return rpc_request_stream(client, *body, listing);
}

Result<std::vector<ProgramAccount>> rpc_get_program_accounts(
    const RpcClient& client, const Pubkey& program_id,
    std::optional<std::span<const AccountFilter>> filters) {
  // Passes no slice, so each account comes with all its data. The callback copies the bytes into
  // the row's own storage and never drops an entry; what is missing from the list was filtered out
  // before it got here.
  return rpc_collect_program_accounts<ProgramAccount>(
      client, program_id, ProgramAccountsQuery{filters, std::nullopt},
      [](const ProgramAccountView& view) -> std::optional<ProgramAccount> {
        ProgramAccount a;
        a.lamports = view.lamports;
        a.data.assign(view.data.begin(), view.data.end());
        a.rent_epoch = view.rent_epoch;
        a.owner = view.owner;
        a.executable = view.executable;
        a.pubkey = view.pubkey;
        return a;
      });
}

Result<uint64_t> rpc_get_min_rent_exemption(const RpcClient& client, uint64_t size) {
  auto reply =
      call(client, rpc_request_body("getMinimumBalanceForRentExemption", fmt::format("{}", size)));
  if (!reply) return fail(reply.error());
  return integer_result(*reply->result);
}

Result<uint64_t> rpc_get_balance(const RpcClient& client, const Pubkey& pubkey,
                                 std::optional<std::string_view> commitment) {
  std::string params = fmt::format(R"("{}")", to_base58(pubkey));
  // The options object is a second parameter and is added only when there is a commitment;
  // otherwise the address stands alone in the array.
  if (commitment) params += fmt::format(R"(,{{"commitment":"{}"}})", *commitment);
  auto reply = call(client, rpc_request_body("getBalance", params));
  if (!reply) return fail(reply.error());
  // The balance sits one level down, in "value" beside the node's context, unlike the rent minimum
  // and the slot, whose "result" is the bare integer.
  auto value = json_get_field(*reply->result, "value");
  if (!value) return fail(value.error());
  return integer_result(**value);
}

Result<uint64_t> rpc_get_balance_default(const RpcClient& client, const Pubkey& pubkey) {
  return rpc_get_balance(client, pubkey, std::nullopt);
}

Result<std::vector<TokenAccountEntry>> rpc_get_token_accounts_by_owner(
    const RpcClient& client, const Pubkey& owner, const TokenAccountFilter& filter) {
  // Any kind other than kProgramId is sent as a mint filter.
  std::string_view member = filter.kind == TokenAccountFilter::kProgramId ? "programId" : "mint";
  // parse_token_account depends on jsonParsed: with another encoding, "data" would not hold the
  // parsed.info members it walks through.
  auto params =
      fmt::format(R"("{}",{{"{}":"{}"}},{{"encoding":"jsonParsed","commitment":"confirmed"}})",
                  to_base58(owner), member, to_base58(filter.key));
  auto reply = call(client, rpc_request_body("getTokenAccountsByOwner", params));
  if (!reply) return fail(reply.error());
  auto value = json_get_array(*reply->result, "value");
  if (!value) return fail(value.error());
  std::vector<TokenAccountEntry> entries;
  entries.reserve((*value)->size());
  for (const Json& element : **value) {
    auto entry = parse_token_account(element);
    // One malformed element fails the whole call, so a caller never gets a list shortened by
    // damage without being told; elements that merely do not decode are left out.
    if (!entry) return fail(entry.error());
    if (*entry) entries.push_back(**entry);
  }
  return entries;
}

Result<uint64_t> rpc_get_slot(const RpcClient& client) {
  auto reply = call(client, rpc_request_body("getSlot", R"({"commitment":"confirmed"})"));
  if (!reply) return fail(reply.error());
  return integer_result(*reply->result);
}

std::optional<uint64_t> token_account_amount(std::span<const uint8_t> data) {
  constexpr size_t kAmountOffset = 64;
  // Needs 64 + 8 = 72 bytes, so that the read of bytes 64 to 71 stays inside the data. Nothing
  // else is checked, so the caller must already know that the data is a token account's.
  if (data.size() < kAmountOffset + 8) return std::nullopt;
  return ByteReader(data).u64(kAmountOffset);
}

// Folds a failed read, an absent account and short data into one empty answer; a caller that must
// tell them apart should use rpc_get_account_info and token_account_amount.
std::optional<uint64_t> fetch_token_account_amount(const RpcClient& client,
                                                   const Pubkey& token_account) {
  auto account = rpc_get_account_info_default(client, token_account);
  if (!account || !*account) return std::nullopt;
  return token_account_amount((*account)->data);
}

Result<std::vector<SignatureInfo>> rpc_get_signatures_for_address(const RpcClient& client,
                                                                  const Pubkey& address,
                                                                  uint64_t limit) {
  auto params = fmt::format(R"("{}",{{"limit":{}}})", to_base58(address), limit);
  auto reply = call(client, rpc_request_body("getSignaturesForAddress", params));
  if (!reply) return fail(reply.error());
  if (!reply->result->is_array()) return fail(Error::ParseError);
  std::vector<SignatureInfo> infos;
  for (const Json& element : *reply->result) {
    if (!element.is_object()) continue;
    // Starts from the defaults, and each member below replaces its default only when it is usable.
    // An object without a signature is still listed, with empty text.
    SignatureInfo info;
    if (auto it = element.find("signature"); it != element.end() && it->is_string()) {
      info.signature = it->get<std::string>().substr(0, kSignatureInfoMaxText);
    }
    if (auto it = element.find("slot"); it != element.end()) info.slot = json_value_as_u64(*it);
    if (auto it = element.find("blockTime"); it != element.end()) {
      // Accepts the time as a number or as decimal text; null or any other kind leaves 0, the mark
      // for no time.
      if (it->is_number_integer()) {
        info.block_time = it->get<int64_t>();
      } else if (it->is_string()) {
        const std::string& t = it->get_ref<const std::string&>();
        // Parsed into a local first, because from_chars stores a partial value: "17x" would leave
        // 17 here, but the end test fails and block_time stays 0.
        int64_t v = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec == std::errc{} && end == t.data() + t.size()) info.block_time = v;
      }
    }
    // The node gives null for a transaction that succeeded and an error value for one that failed;
    // a missing "err" counts as not failed.
    if (auto it = element.find("err"); it != element.end()) info.failed = !it->is_null();
    infos.push_back(std::move(info));
  }
  return infos;
}

Result<std::optional<int64_t>> rpc_get_transaction_sol_change(const RpcClient& client,
                                                              const Signature& signature,
                                                              const Pubkey& account) {
  // The "json" encoding lists account keys as plain strings, which the search below relies on.
  // Without maxSupportedTransactionVersion a node refuses to return versioned transactions.
  const auto params = fmt::format(
      R"("{}",{{"encoding":"json","commitment":"confirmed","maxSupportedTransactionVersion":0}})",
      to_base58(signature));
  auto reply = call(client, rpc_request_body("getTransaction", params));
  if (!reply) return fail(reply.error());
  const Json& result = *reply->result;
  if (result.is_null()) return std::nullopt;
  if (!result.is_object()) return fail(Error::BadResponse);
  auto meta = json_get_field(result, "meta");
  if (!meta) return fail(meta.error());
  auto pre = json_get_array(**meta, "preBalances");
  auto post = json_get_array(**meta, "postBalances");
  // Stays null if any of the three nested lookups fails, so one test afterwards covers a missing
  // transaction, message or key list as well as the balance lists.
  const Json* keys = nullptr;
  if (auto transaction = json_get_field(result, "transaction"); transaction) {
    if (auto message = json_get_field(**transaction, "message"); message) {
      if (auto listed = json_get_array(**message, "accountKeys"); listed) keys = *listed;
    }
  }
  if (!pre || !post || keys == nullptr) return fail(Error::BadResponse);
  const std::string wanted = to_base58(account);
  // Balances are matched to keys by position: entry i of both lists belongs to key i. The balance
  // lists may be longer than the key list, since accounts loaded through lookup tables follow the
  // message's own keys; such an account is not found here and ends in BadResponse.
  for (size_t i = 0; i < keys->size(); ++i) {
    const Json& key = (*keys)[i];
    if (!key.is_string() || key.get_ref<const std::string&>() != wanted) continue;
    if (i >= (*pre)->size() || i >= (*post)->size()) return fail(Error::BadResponse);
    const Json& before = (**pre)[i];
    const Json& after = (**post)[i];
    if (!before.is_number_unsigned() || !after.is_number_unsigned()) {
      return fail(Error::BadResponse);
    }
    // Widened to 128 bits before subtracting, because unsigned 64-bit arithmetic would wrap on a
    // loss: 5000000 before and 4995000 after must give -5000.
    const auto change = static_cast<i128>(after.get<uint64_t>()) - before.get<uint64_t>();
    // Two u64 balances can differ by up to 2^64 - 1 either way, more than int64_t holds, so the
    // range is checked before narrowing.
    if (change > std::numeric_limits<int64_t>::max() ||
        change < std::numeric_limits<int64_t>::min()) {
      return fail(Error::BadResponse);
    }
    return static_cast<int64_t>(change);
  }
  return fail(Error::BadResponse);
}

}  // namespace vmr

// Reading a getProgramAccounts reply (base64 encoding) while it arrives. A listing of thousands of
// accounts is many megabytes: the reader takes the body in the pieces curl delivers, cut at any
// byte, and hands each entry on as soon as its element closes. What it holds at any time is the
// texts of one element and the nesting of the open arrays and objects, never the reply. The JSON
// syntax is the streaming tokenizer's (json_tokenizer.hpp); this module is the listing on top of
// it: which value is which member of which element, and how an element is judged.
//
// Its outcome is the one the tree reader (nlohmann, below) gives for the same body: the same
// entries in the same order, the same skips and the same error, for every body. That includes
// what nlohmann decides about text the node never sends: escapes and UTF-8 in strings, a
// byte-order mark, numbers too large for a double, repeated members (the last one counts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

// The largest account data the chain allows (10 MiB). Data longer than that is taken as data that
// does not decode: the element is skipped, and the reader never holds more than one account's
// text.
inline constexpr size_t kMaxAccountDataSize = 10 * 1024 * 1024;

// Receives the entries of a listing.
class ProgramAccountSink {
 public:
  virtual ~ProgramAccountSink() = default;
  // Forget every entry received so far: the listing starts over (a new body, or a reply that
  // names "result" again, whose last value is the one that counts).
  virtual void restart() = 0;
  // The next entry, in the node's order. The view and its data live only for the call.
  virtual void entry(const ProgramAccountView& view) = 0;
};

// The incremental reader of one reply body at a time.
//
// Outcome (finish): ParseError when the body is not one JSON text, nests arrays and objects
// deeper than kJsonMaxDepth (json_util.hpp) or holds a number beyond the range of a double;
// NoResult when it is not an object or has no "result"; BadResponse when "result" is not an
// array, or an element lacks a string "pubkey", an "account" object, "lamports", a string
// "owner", a "data" array starting with base64 text, or "rentEpoch". The members of an element
// are judged in that order, and an element whose address or owner does not decode is skipped as
// soon as that member is reached. "lamports" and "rentEpoch" read as json_value_as_u64 reads
// them; "executable" is true only for the boolean true. A syntax error anywhere wins over the
// other errors, and the first failing element wins over later ones.
//
// Entries reach the sink while the body is read, before its end is seen: a body that turns out
// to fail still handed over the entries before the fault, so the caller drops what it kept when
// finish() fails.
class ProgramAccountsReader {
 public:
  // `program_id` is the listed program: an owner given as its text is taken without decoding it
  // again. `sink` must outlive the reader.
  ProgramAccountsReader(const Pubkey& program_id, ProgramAccountSink& sink);
  ~ProgramAccountsReader();
  ProgramAccountsReader(const ProgramAccountsReader&) = delete;
  ProgramAccountsReader& operator=(const ProgramAccountsReader&) = delete;

  // Starts a new body, and restarts the sink.
  void reset();
  // The next bytes of the body. Nothing is refused here: a fault is kept for finish(), and the
  // bytes after it are ignored.
  void feed(std::string_view bytes);
  // The body has ended: its outcome (see above).
  Result<void> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A whole body read at once by ProgramAccountsReader.
Result<void> read_program_accounts_reply(std::string_view body, const Pubkey& program_id,
                                         ProgramAccountSink& sink);

// The tree reading (nlohmann): the whole body parsed first, then its elements visited only when
// all of them read. The reference for the reader above; for tests.
Result<void> read_program_accounts_tree(std::string_view body, const ProgramAccountVisit& visit);

}  // namespace vmr

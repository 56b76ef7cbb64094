// Reading a getProgramAccounts reply (base64 encoding). Listing thousands of accounts gives a body
// of many megabytes, so it is read in place with simdjson's on-demand parser instead of being
// turned into a tree: keys and base64 text are views into the body, and each account's data is
// decoded into one buffer that serves every account in turn. Whatever that reader cannot judge (a
// body that is not one well-formed JSON object, or that holds escapes, fractions or very large
// numbers where it reads) is handed to the tree reader, so both give the same outcome for every
// body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

// Reads a reply and hands its entries to `visit` in the order the node gave them, only once the
// whole body has been read without error. ParseError when the body is not one JSON text or nests
// arrays and objects deeper than kJsonMaxDepth (json_util.hpp); NoResult when it is not an
// object or has no "result"; BadResponse when "result" is not an array, or an element lacks a
// string "pubkey", an "account" object, "lamports", a string "owner", a "data" array starting
// with a string, or "rentEpoch". Elements whose address, owner or data do not decode are
// skipped. "lamports" and "rentEpoch" read as json_value_as_u64 reads them;
// "executable" is true only for the boolean true. `program_id` is the listed program: an owner
// given as its text is taken without decoding it again. `body` keeps its text but may gain
// capacity (the parser reads a little past the end).
Result<void> read_program_accounts_reply(std::string& body, const Pubkey& program_id,
                                         const ProgramAccountVisit& visit);

// The on-demand reading alone: true once it has visited the entries, false (and no visit) when
// it cannot judge the body, or the reply's error. For tests.
Result<bool> read_program_accounts_on_demand(std::string& body, const Pubkey& program_id,
                                             const ProgramAccountVisit& visit);

// The tree reading alone (nlohmann): the reference for every body. For tests.
Result<void> read_program_accounts_tree(std::string_view body, const ProgramAccountVisit& visit);

}  // namespace vmr

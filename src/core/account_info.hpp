// The records of accounts as JSON-RPC reads hand them over: one account, one entry of a
// program's listing, and the borrowed view of an entry that a streaming listing passes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base58.hpp"

namespace vmr {

// One account as the chain holds it. `data` is decoded from the reply's base64.
struct AccountInfo {
  uint64_t lamports = 0;
  std::vector<uint8_t> data;
  uint64_t rent_epoch = 0;  // often 18446744073709551615 (rent-exempt)
  Pubkey owner;             // the owning program
  bool executable = false;
};

// One getProgramAccounts entry: the account and its address.
struct ProgramAccount : AccountInfo {
  Pubkey pubkey;
};

// One getProgramAccounts entry as the reader hands it over while the reply arrives
// (program_accounts_reply.hpp). `data` points into a buffer that is reused for the next entry.
struct ProgramAccountView {
  Pubkey pubkey;
  Pubkey owner;
  uint64_t lamports = 0;
  uint64_t rent_epoch = 0;
  bool executable = false;
  std::span<const uint8_t> data;
  size_t index = 0;  // the entry's place among the reply's elements, skipped ones included
  // The reply's text of `pubkey` as the listing reader found it: it decoded to the key, so it is
  // the key's base58 text. Empty where a view is made otherwise. Lives as `data` does.
  std::string_view pubkey_text;
};

// The address of a listed account as text: the reply's own when the view has it, else the key's.
inline PubkeyText address_text(const ProgramAccountView& view) {
  return view.pubkey_text.empty() ? pubkey_text(view.pubkey) : pubkey_text(view.pubkey_text);
}

using ProgramAccountVisit = std::function<void(const ProgramAccountView&)>;

}  // namespace vmr

// A fixed list of decoded protocol accounts, each beside its address, filled from index 0: the
// form in which the shared state keeps every kind of account it loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base58.hpp"

namespace vmr::tui {

template <class T>
struct AddressedAccount {
  Pubkey address;
  T account;
};

template <class T, size_t N>
struct AccountList {
  std::array<AddressedAccount<T>, N> entries{};
  uint32_t count = 0;

  static constexpr size_t capacity() { return N; }
  // Appends unless the list is full; false when it is.
  bool push(const Pubkey& address, const T& account) {
    if (count >= N) return false;
    entries[count] = {address, account};
    ++count;
    return true;
  }
  // Empties the list and zeroes every slot.
  void clear() {
    entries.fill(AddressedAccount<T>{});
    count = 0;
  }
  std::span<const AddressedAccount<T>> used() const { return {entries.data(), count}; }
};

}  // namespace vmr::tui

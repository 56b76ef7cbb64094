// The one index of mints to the pools that hold them, under the arbitrage scan's `MintTable` and
// the trade form's `MintGraph`. Each record keeps its own shape: how many mints and how many pools
// per mint it holds, and what it keeps of a pool (its index alone, or the index and the side the
// mint stands on). The rules are the same for both and live here once:
// - mints are kept in the order first met, and a pool in the order it was added to the mint;
// - a new mint that finds the index full is dropped, and so is a pool that finds its mint full;
//   a mint already present still takes pools while the index is full;
// - a pool is added by its first mint, then its second.
// A record opts in with a specialisation of MintIndexShape naming its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/base58.hpp"

namespace vmr {

// Specialised per record, with the members (as member pointers) the rules below read:
//   entries, count                 the record's array of mints and how many are in use;
//   key, refs, ref_count           a mint's key, its array of pools and how many are in use;
//   static Ref ref(pool, side)     what the record keeps of pool `pool` seen from mint side `side`.
template <class Index>
struct MintIndexShape;

// The position of `key` among the index's mints, or none.
template <class Index>
std::optional<size_t> mint_index_find(const Index& index, const Pubkey& key) {
  using Shape = MintIndexShape<Index>;
  const auto& entries = index.*Shape::entries;
  for (size_t i = 0; i < index.*Shape::count; ++i) {
    if (entries[i].*Shape::key == key) return i;
  }
  return std::nullopt;
}

// Adds `ref` to `key`'s pools, appending `key` when it is new, as the rules above say.
template <class Index, class Ref>
void mint_index_add(Index& index, const Pubkey& key, const Ref& ref) {
  using Shape = MintIndexShape<Index>;
  auto& entries = index.*Shape::entries;
  auto& count = index.*Shape::count;
  size_t at = 0;
  if (const auto found = mint_index_find(index, key)) {
    at = *found;
  } else {
    if (count >= entries.size()) return;
    at = count++;
    entries[at] = {};
    entries[at].*Shape::key = key;
  }
  auto& entry = entries[at];
  auto& refs = entry.*Shape::refs;
  auto& ref_count = entry.*Shape::ref_count;
  if (ref_count < refs.size()) refs[ref_count++] = ref;
}

// Adds pool `pool` under its first mint (side 0), then under its second (side 1).
template <class Index>
void mint_index_add_pool(Index& index, uint16_t pool, const Pubkey& mint0, const Pubkey& mint1) {
  using Shape = MintIndexShape<Index>;
  mint_index_add(index, mint0, Shape::ref(pool, 0));
  mint_index_add(index, mint1, Shape::ref(pool, 1));
}

}  // namespace vmr

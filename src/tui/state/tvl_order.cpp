#include "tui/state/tvl_order.hpp"

#include <algorithm>
#include <iterator>
#include <new>

namespace vmr::tui {

size_t TvlOrder::block_of(const Key& key) const {
  // The first block whose last key does not come before `key`; the last block when every block
  // ends before it.
  const auto it = std::partition_point(
      blocks_.begin(), blocks_.end(),
      [&](const std::vector<Key>& block) { return before(block.back(), key); });
  if (it == blocks_.end()) return blocks_.size() - 1;
  return static_cast<size_t>(it - blocks_.begin());
}

void TvlOrder::insert(Key key) {
  if (blocks_.empty()) {
    blocks_.emplace_back().reserve(kBlockKeys);
    blocks_.back().push_back(key);
    size_ = 1;
    return;
  }
  const size_t b = block_of(key);
  std::vector<Key>& block = blocks_[b];
  // A full block grows by a step, not by doubling: the order holds what it stores and little
  // more, whatever order the pools come in.
  if (block.size() == block.capacity()) block.reserve(block.size() + kGrowthKeys);
  block.insert(std::lower_bound(block.begin(), block.end(), key, before), key);
  ++size_;
  split_if_full(b);
}

bool TvlOrder::erase(Key key) {
  if (blocks_.empty()) return false;
  const size_t b = block_of(key);
  std::vector<Key>& block = blocks_[b];
  const auto it = std::lower_bound(block.begin(), block.end(), key, before);
  if (it == block.end() || !(*it == key)) return false;
  block.erase(it);
  --size_;
  if (block.empty()) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
  } else {
    join_if_small(b);
  }
  return true;
}

void TvlOrder::move(Key from, Key to) {
  if (from == to) return;
  // The new key first: when it finds no memory, the order is as it was.
  insert(to);
  erase(from);
}

void TvlOrder::clear() {
  blocks_.clear();
  size_ = 0;
}

// A block that cannot be split or joined for want of memory stays as it is: longer or shorter
// blocks only cost time, the order is the same.
void TvlOrder::split_if_full(size_t b) {
  if (blocks_[b].size() < 2 * kBlockKeys) return;
  try {
    std::vector<Key> upper(blocks_[b].begin() + kBlockKeys, blocks_[b].end());
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
  } catch (const std::bad_alloc&) {
    return;
  }
  blocks_[b].resize(kBlockKeys);
  blocks_[b].shrink_to_fit();
}

void TvlOrder::join_if_small(size_t b) {
  if (blocks_[b].size() >= kBlockKeys / 4 || blocks_.size() < 2) return;
  // Into the block before it when there is one, else the next one into it.
  const size_t into = b > 0 ? b - 1 : b;
  const size_t from = into + 1;
  std::vector<Key>& target = blocks_[into];
  try {
    target.insert(target.end(), blocks_[from].begin(), blocks_[from].end());
  } catch (const std::bad_alloc&) {
    return;
  }
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(from));
  split_if_full(into);
}

size_t TvlOrder::reserved() const {
  size_t room = 0;
  for (const std::vector<Key>& block : blocks_) room += block.capacity();
  return room;
}

TvlOrder::Cursor TvlOrder::at(size_t rank) const {
  if (rank >= size_) return end();
  size_t b = 0;
  while (rank >= blocks_[b].size()) {
    rank -= blocks_[b].size();
    ++b;
  }
  return {&blocks_, b, rank};
}

}  // namespace vmr::tui

// A fixed ring of records with one write index and a saturating count: a full ring overwrites its
// oldest record. The oldest record is at (head - count) modulo the capacity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vmr::tui {

template <class T, size_t N>
struct Ring {
  static_assert(N > 0 && N <= 65535);
  std::array<T, N> slots{};
  uint16_t head = 0;   // next slot to write
  uint16_t count = 0;  // records in use, at most N

  static constexpr size_t capacity() { return N; }

  // The slot the next record goes to, claimed: the head and the count move on.
  T& claim() {
    T& slot = slots[head];
    head = static_cast<uint16_t>((head + 1) % N);
    if (count < N) ++count;
    return slot;
  }
  // The k-th record, oldest first (k < count).
  const T& oldest(size_t k) const { return slots[(head + N - count + k) % N]; }
  // Copies the records oldest first into `out` and returns how many.
  size_t copy_oldest_first(std::span<T, N> out) const {
    for (size_t k = 0; k < count; ++k) out[k] = oldest(k);
    return count;
  }
  void clear() {
    slots.fill(T{});
    head = 0;
    count = 0;
  }
};

}  // namespace vmr::tui

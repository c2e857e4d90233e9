#pragma once
// The monomial operations of the merge loops (compare, multiply, copy), either
// through the ring at run time or with the stride fixed at compile time for
// grevlex, the order of nearly every basis run. A fixed stride lets the
// compiler unroll each operation into a few word operations instead of a loop
// and a call to memmove per term; `with_mono` picks the kernel once per merge.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ideal/ring.hpp"

namespace quorvane::ideal {

// Through the ring: any order, any stride.
struct RingMono {
  const Ring& r;
  size_t stride() const { return r.stride(); }
  int compare(const uint32_t* a, const uint32_t* b) const { return r.compare(a, b); }
  bool multiply(const uint32_t* a, const uint32_t* b, uint32_t* out) const { return r.multiply(a, b, out); }
  void copy(const uint32_t* m, uint32_t* dst) const { std::copy_n(m, r.stride(), dst); }
};

// Grevlex with S slots (the degree and S - 1 exponents).
template <size_t S>
struct GrevlexMono {
  static_assert(S >= 2);
  static constexpr size_t stride() { return S; }
  static int compare(const uint32_t* a, const uint32_t* b) {
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    // Two slots a word: the later slot in the high half is compared first,
    // and a larger exponent late ranks lower.
    size_t i = S;
    for (; i >= 3; i -= 2) {
      uint64_t x, y;
      std::memcpy(&x, a + i - 2, sizeof x);
      std::memcpy(&y, b + i - 2, sizeof y);
      if (x != y) return x > y ? -1 : 1;
    }
    if (i == 2 && a[1] != b[1]) return a[1] > b[1] ? -1 : 1;
    return 0;
  }
  static bool multiply(const uint32_t* a, const uint32_t* b, uint32_t* out) {
    if (uint64_t(a[0]) + b[0] > UINT32_MAX) return false;
    for (size_t i = 0; i < S; ++i) out[i] = a[i] + b[i];
    return true;
  }
  static void copy(const uint32_t* m, uint32_t* dst) { std::memcpy(dst, m, S * sizeof(uint32_t)); }
};

// Calls f with the kernel for the ring: fixed-stride grevlex up to 12 slots,
// the ring's own operations otherwise.
template <class F>
decltype(auto) with_mono(const Ring& r, F&& f) {
  if (r.order == MonomialOrder::Grevlex) switch (r.stride()) {
#define QUORVANE_GREVLEX_CASE(S) \
  case S:                        \
    return std::forward<F>(f)(GrevlexMono<S>{});
      QUORVANE_GREVLEX_CASE(2)
      QUORVANE_GREVLEX_CASE(3)
      QUORVANE_GREVLEX_CASE(4)
      QUORVANE_GREVLEX_CASE(5)
      QUORVANE_GREVLEX_CASE(6)
      QUORVANE_GREVLEX_CASE(7)
      QUORVANE_GREVLEX_CASE(8)
      QUORVANE_GREVLEX_CASE(9)
      QUORVANE_GREVLEX_CASE(10)
      QUORVANE_GREVLEX_CASE(11)
      QUORVANE_GREVLEX_CASE(12)
#undef QUORVANE_GREVLEX_CASE
      default:
        break;
    }
  return std::forward<F>(f)(RingMono{r});
}

}  // namespace quorvane::ideal

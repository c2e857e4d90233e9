#pragma once
// The monomial layout shared by the working polynomials of the basis engines:
// each monomial packed as [total degree, e0, ..., e(n-1)], compared under one order.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

struct Ring {
  size_t n;
  MonomialOrder order;
  // The last variable homogenises the others: at one degree a smaller power of
  // it ranks higher, so that setting it to 1 keeps leading terms (grevlex does
  // so by itself; grlex then compares the other variables lexicographically).
  bool homogenising_last = false;

  size_t stride() const { return n + 1; }
  // -1, 0 or 1 for a below, equal to or above b (inline: the hot loop of every merge).
  int compare(const uint32_t* a, const uint32_t* b) const {
    if (order == MonomialOrder::Lex) {
      for (size_t i = 1; i <= n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      return 0;
    }
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (order == MonomialOrder::Grlex) {
      if (homogenising_last && a[n] != b[n]) return a[n] > b[n] ? -1 : 1;
      for (size_t i = 1; i <= n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      return 0;
    }
    for (size_t i = n; i >= 1; --i)
      if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
    return 0;
  }
  // A divisor's mask is a subset of its multiple's. Up to 64 slots, each slot
  // owns a run of bits, the k-th set when its exponent passes k (several
  // thresholds a slot reject far more non-divisors than one); past 64 slots,
  // a bit per slot folded onto 64 bits.
  uint64_t divmask(const uint32_t* m) const {
    if (n == 0) return 0;
    if (n > 64) return divmask_folded(m);
    const size_t width = std::min<size_t>(64 / n, 8);
    uint64_t mask = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t e = std::min<uint64_t>(m[i + 1], width);
      mask |= ((uint64_t(1) << e) - 1) << (i * width);
    }
    return mask;
  }
  bool divides(const uint32_t* a, const uint32_t* b) const {
    if (a[0] > b[0]) return false;
    for (size_t i = 1; i <= n; ++i)
      if (a[i] > b[i]) return false;
    return true;
  }
  // out = a + b; false when a slot or the degree would pass 2^32 - 1 (inline:
  // every term of every reducer multiple passes here). Slot 0, the degree,
  // bounds every other slot, so its sum is the only one that can overflow first.
  bool multiply(const uint32_t* a, const uint32_t* b, uint32_t* out) const {
    if (uint64_t(a[0]) + b[0] > UINT32_MAX) return false;
    for (size_t i = 0; i <= n; ++i) out[i] = a[i] + b[i];
    return true;
  }
  // out = b - a for a dividing b.
  void quotient(const uint32_t* b, const uint32_t* a, uint32_t* out) const;
  Exponents exponents(const uint32_t* m) const { return Exponents(m + 1, m + 1 + n); }
  std::vector<uint32_t> pack(const Exponents& e) const;

 private:
  uint64_t divmask_folded(const uint32_t* m) const;
};

}  // namespace quorvane::ideal

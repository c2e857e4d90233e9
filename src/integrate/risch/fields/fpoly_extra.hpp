#pragma once
// Two operations over a field `F` beside the kit of integrate/field: the
// coefficient-wise sum, and powers in the quotient ring F[y]/(m).
#include <algorithm>
#include <cstdint>
#include <optional>

#include "budget/budget.hpp"
#include "integrate/field/fpoly.hpp"

namespace quorvane {

template <class F>
FPoly<F> fpoly_add(const F& f, const FPoly<F>& a, const FPoly<F>& b) {
  FPoly<F> r(std::max(a.size(), b.size()), f.zero());
  for (size_t i = 0; i < r.size(); ++i) {
    if (i < a.size() && i < b.size())
      r[i] = f.add(a[i], b[i]);
    else
      r[i] = i < a.size() ? a[i] : b[i];
  }
  fpoly_trim(f, r);
  return r;
}

// s^k modulo m by binary powering; none for a negative k when s has no
// inverse modulo m, and for |k| above max_power.
template <class F>
std::optional<FPoly<F>> fpoly_pow_mod(const F& f, const FPoly<F>& s, int64_t k, const FPoly<F>& m,
                                      int64_t max_power) {
  if (k < -max_power || k > max_power) return std::nullopt;
  FPoly<F> base = s;
  if (k < 0) {
    auto inv = fpoly_inv_mod(f, s, m);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    k = -k;
  }
  FPoly<F> acc = fpoly_divrem(f, FPoly<F>{f.one()}, m).second;
  for (; k > 0; k >>= 1) {
    budget_poll();
    if (k & 1) acc = fpoly_divrem(f, fpoly_mul(f, acc, base), m).second;
    if (k > 1) base = fpoly_divrem(f, fpoly_mul(f, base, base), m).second;
  }
  return acc;
}

}  // namespace quorvane

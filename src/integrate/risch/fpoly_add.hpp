#pragma once
// The coefficient-wise sum of two dense polynomials over a field `F` (the kit
// of integrate/field has the other operations), trimmed.
#include <algorithm>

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

}  // namespace quorvane

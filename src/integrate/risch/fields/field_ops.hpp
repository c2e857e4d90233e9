#pragma once
// The field operations the generic RDE routines need, over Q and over a
// number field K = Q[t]/(m).
#include <cstdint>
#include <optional>

#include "integrate/field/fpoly.hpp"
#include "integrate/field/number_field.hpp"
#include "poly/qpoly.hpp"

namespace quorvane::risch_detail {

struct QOps : RationalField {
  mpq_class from_int(int64_t n) const { return mpq_class(mpz_class(static_cast<long>(n))); }
};

struct KOps {
  using Elem = KElem;
  const NumberField& f;
  KElem zero() const { return {}; }
  KElem from_int(int64_t n) const { return f.from_int(n); }
  bool is_zero(const KElem& a) const { return qpoly_is_zero(a); }
  KElem sub(const KElem& a, const KElem& b) const { return f.sub(a, b); }
  KElem mul(const KElem& a, const KElem& b) const { return f.mul(a, b); }
  std::optional<KElem> inv(const KElem& a) const { return f.inv(a); }
};

}  // namespace quorvane::risch_detail

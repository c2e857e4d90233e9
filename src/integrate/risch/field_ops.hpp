/*
 * Puts rationals and number field elements behind the same operation names, so that one templated
 * routine can run over either field.
 */
#pragma once
// The field operations the generic RDE routines need, over Q and over a
// number field K = Q[t]/(m).
#include <cstdint>
#include <optional>

#include "integrate/field/number_field.hpp"
#include "poly/qpoly.hpp"

namespace quorvane::risch_detail {

struct QOps {
  using Elem = mpq_class;
  mpq_class zero() const { return 0; }
  // gmpxx has a constructor for long but none for long long, which int64_t is on some platforms;
  // the cast settles the choice.
  mpq_class from_int(int64_t n) const { return mpq_class(mpz_class(static_cast<long>(n))); }
  bool is_zero(const mpq_class& a) const { return sgn(a) == 0; }
  mpq_class sub(const mpq_class& a, const mpq_class& b) const { return a - b; }
  mpq_class mul(const mpq_class& a, const mpq_class& b) const { return a * b; }
  std::optional<mpq_class> inv(const mpq_class& a) const {
    // Division by zero stops the program inside GMP, so a zero is answered with an empty result.
    if (sgn(a) == 0) return std::nullopt;
    return 1 / a;
  }
};

struct KOps {
  using Elem = KElem;
  // Held by reference: the number field must outlive this object.
  const NumberField& f;
  KElem zero() const { return {}; }
  KElem from_int(int64_t n) const { return f.from_int(n); }
  bool is_zero(const KElem& a) const { return qpoly_is_zero(a); }
  KElem sub(const KElem& a, const KElem& b) const { return f.sub(a, b); }
  KElem mul(const KElem& a, const KElem& b) const { return f.mul(a, b); }
  std::optional<KElem> inv(const KElem& a) const { return f.inv(a); }
};

}  // namespace quorvane::risch_detail

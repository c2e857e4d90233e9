#pragma once
// Exact elements of Q(x) in one canonical form: numerator and denominator
// coprime, the denominator monic, zero as [] over [1]. Equality is equality
// of the coefficient lists; the zero test looks at the numerator only.
#include <cstdint>
#include <optional>

#include "integrate/field/fpoly.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

struct RatFn {
  QPoly num;
  QPoly den{mpq_class(1)};

  // A zero denominator is a caller bug (InternalError "RatFn: zero denominator").
  static RatFn make(QPoly num, QPoly den);
  static RatFn from_int(int64_t n);
  static RatFn from_poly(const QPoly& p);
  static RatFn from_rational(const mpq_class& c);
  static RatFn neg(const RatFn& a);
  static RatFn add(const RatFn& a, const RatFn& b);
  static RatFn sub(const RatFn& a, const RatFn& b);
  static RatFn mul(const RatFn& a, const RatFn& b);
  static std::optional<RatFn> inv(const RatFn& a);

  bool is_zero() const { return num.empty(); }
  bool operator==(const RatFn&) const = default;
};

RatFn ratfn_derivative(const RatFn& a);
// q'/q; none when q is zero.
std::optional<RatFn> ratfn_log_derivative(QPoly q);

// Q(x) as the coefficient field of the dense polynomial kit.
struct QxField {
  using Elem = RatFn;
  RatFn zero() const { return {}; }
  RatFn one() const { return RatFn::from_int(1); }
  bool is_zero(const RatFn& a) const { return a.is_zero(); }
  RatFn add(const RatFn& a, const RatFn& b) const { return RatFn::add(a, b); }
  RatFn sub(const RatFn& a, const RatFn& b) const { return RatFn::sub(a, b); }
  RatFn mul(const RatFn& a, const RatFn& b) const { return RatFn::mul(a, b); }
  std::optional<RatFn> inv(const RatFn& a) const { return RatFn::inv(a); }
};

}  // namespace quorvane

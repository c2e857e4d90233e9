#pragma once
// The derivation d/dx on one tower level Q(x)(θ): on an Exp level θ' = w·θ,
// on a Log level θ' = w. The kind is a type (ExpLevel, LogLevel), so every
// routine that differentiates is instantiated once per kind.
#include <optional>

#include "integrate/risch/fields/texpr.hpp"

namespace quorvane {

TPoly tpoly_derivative_exp(const TPoly& c, const RatFn& w);
TPoly tpoly_derivative_log(const TPoly& c, const RatFn& w);

struct ExpLevel {
  static TPoly derive(const TPoly& c, const RatFn& w) { return tpoly_derivative_exp(c, w); }
};
struct LogLevel {
  static TPoly derive(const TPoly& c, const RatFn& w) { return tpoly_derivative_log(c, w); }
};

// (N'·D − N·D')/D².
TExpr texpr_quotient_rule(const TPoly& n, const TPoly& d, const TPoly& dn, const TPoly& dd);

template <class Level>
TExpr texpr_derivative(const RatFn& w, const TExpr& t) {
  const TPoly dn = Level::derive(t.num, w);
  const TPoly dd = Level::derive(t.den, w);
  return texpr_quotient_rule(t.num, t.den, dn, dd);
}

// f'/f; none for f = 0.
template <class Level>
std::optional<TExpr> texpr_log_derivative(const RatFn& w, const TExpr& f) {
  if (f.is_zero()) return std::nullopt;
  const TExpr d = texpr_derivative<Level>(w, f);
  return TExpr::make(tpoly_mul(d.num, f.den), tpoly_mul(d.den, f.num));
}

}  // namespace quorvane

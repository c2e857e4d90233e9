#pragma once
// Truncated Laurent–Puiseux series in one expansion symbol h, written in
// t = h^(1/ram): entry i of `c` is the coefficient of t^(val + i), and the
// series is known exactly up to (excluding) t^(val + c.size()). Arithmetic
// keeps that precision honest: a sum is known as far as both terms are, a
// product to the shorter relative length, and cancelled leading terms shorten
// what is known instead of being reported as zeros.
#include <cstdint>
#include <string>
#include <vector>

#include "calculus/coef.hpp"

namespace quorvane {

struct LSeries {
  int64_t val = 0;
  uint32_t ram = 1;
  std::vector<Coef> c;
  int64_t abs_prec() const { return val + static_cast<int64_t>(c.size()); }
};

// Why an expansion failed. `Precision`: every known coefficient cancelled, so
// more terms are needed; the caller may retry wider.
struct SeriesFail {
  enum class Kind { Precision, NotExpandable, Diff } kind;
  std::string text;
};

// The largest |n| of a power n of a series: past it the coefficients outgrow
// any exact arithmetic.
inline constexpr int64_t kMaxSeriesPower = int64_t(1) << 31;

class SeriesArith {
 public:
  SeriesArith(CoefRing& ring, size_t width) : r_(ring), width_(width) {}
  // Real analysis (limits): a logarithm or a fractional power of a quantity
  // known to be negative has no real value, and fails instead of turning complex.
  // The expansion variable is then positive (h -> 0+).
  void set_real_only(bool on) { real_only_ = on; }
  bool real_only() const { return real_only_; }
  CoefRing& ring() const { return r_; }
  size_t width() const { return width_; }

  LSeries constant(const Coef& c) const;
  LSeries variable() const;  // h itself
  LSeries ramified(const LSeries& s, uint32_t k) const;
  LSeries add(const LSeries& a, const LSeries& b);
  LSeries neg(const LSeries& a);
  LSeries mul(const LSeries& a, const LSeries& b);
  LSeries scale(const LSeries& a, const Coef& k);
  // Drops leading coefficients that are exactly zero; throws Precision when
  // nothing is left.
  LSeries normalized(const LSeries& s) const;
  LSeries inverse(const LSeries& s);
  LSeries pow_int(const LSeries& s, int64_t n);
  LSeries pow_rational(const LSeries& s, const mpq_class& p);
  LSeries pow_symbolic(const LSeries& s, ExprId p);
  LSeries exp(const LSeries& s);
  // `log_h`: the expression standing for log h (none: a logarithmic term fails).
  LSeries log(const LSeries& s, std::optional<ExprId> log_h);
  LSeries sin(const LSeries& s);
  LSeries cos(const LSeries& s);
  LSeries tan(const LSeries& s);  // sin·(1/cos)
  LSeries derivative_t(const LSeries& s);
  LSeries integral_t(const LSeries& s);  // zero constant of integration
  // The value at t = 0 of a series without negative powers (their coefficients
  // must have cancelled) and the rest, which vanishes there.
  std::pair<Coef, LSeries> split_constant(const LSeries& s) const;
  // F(u0 + U) from the Taylor coefficients F^(k)(u0)/k!, k = 0, 1, ...; known
  // only below the order of the first coefficient missing from the list.
  LSeries compose_taylor(const std::vector<Coef>& taylor, const LSeries& rest);

 private:
  void align(LSeries& a, LSeries& b) const;
  // exp, sin/cos and (1+U)^p of a dense power series U with U[0] = 0.
  std::vector<Coef> exp_dense(const std::vector<Coef>& u);
  void sincos_dense(const std::vector<Coef>& u, std::vector<Coef>& s, std::vector<Coef>& c);
  std::vector<Coef> log1p_dense(const std::vector<Coef>& u);
  std::vector<Coef> pow1p_dense(const std::vector<Coef>& u, const Coef& p);
  std::vector<Coef> dense_of(const LSeries& rest) const;  // rest has val >= 1

  void require_real(const Coef& leading, const char* what) const;

  CoefRing& r_;
  size_t width_;
  bool real_only_ = false;
};

}  // namespace quorvane

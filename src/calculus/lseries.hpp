#pragma once
// Truncated Laurent–Puiseux series in one expansion symbol h, written in
// t = h^(1/ram): entry i of `c` is the coefficient of t^(val + i), and the
// series is known exactly up to (excluding) t^(val + c.size()). Arithmetic
// keeps that precision honest: a sum is known as far as both terms are, a
// product to the shorter relative length, and cancelled leading terms shorten
// what is known instead of being reported as zeros.
#include <cstdint>
#include <string>
#include <string_view>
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
// more terms are needed; the caller may retry wider. `undecided_zero`: it
// stopped at a coefficient neither proved zero nor proved non-zero, which a
// caller that refuses reports as such rather than as a rule it lacks.
struct SeriesFail {
  enum class Kind { Precision, NotExpandable, Diff } kind;
  std::string text;
  bool undecided_zero = false;
};

// The text of that stop.
inline constexpr std::string_view kUndecidedCoefficientText = "cannot decide whether a leading coefficient vanishes";

// Where the expansion variable h ranges near 0. A series stands for the
// function only where it equals it at every such h, each fractional power and
// logarithm principal: above 0 only (a variable declared positive at 0, a
// limit from one side, 1/x at infinity), on both sides along the real line
// (a plain symbol is real), or in a disc of the complex plane (a complex
// variable). h^e is the principal power exp(e·log h) throughout.
enum class Approach { Above, Line, Plane };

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
  void set_approach(Approach a) { approach_ = a; }
  Approach approach() const { return real_only_ ? Approach::Above : approach_; }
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
  // The principal power; refused where the expansion differs from it at some
  // h the approach allows.
  LSeries pow_rational(const LSeries& s, const mpq_class& p);
  // The real cube root (no value off the real line).
  LSeries real_cube_root(const LSeries& s);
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
  // Fails unless every known term of s is real at every h the approach
  // allows: real coefficients, and where h < 0 is allowed (`left`) integer
  // exponents only, h^(1/2) being imaginary there.
  void require_real_terms(const LSeries& s, bool left, const std::string& what) const;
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
  // Fails unless splitting the normalised s = c·h^e·(1 + u) into factors
  // (c^p·h^(ep)·(1 + u)^p; log c + e·log h + log(1 + u) when p is none) keeps
  // the principal value at every h the approach allows.
  void require_principal(const LSeries& s, const mpq_class* p, const char* what) const;
  LSeries power_of_parts(const LSeries& s, const mpq_class& p);

  CoefRing& r_;
  size_t width_;
  bool real_only_ = false;
  Approach approach_ = Approach::Line;
};

}  // namespace quorvane

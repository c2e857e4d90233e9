#pragma once
// Line builders of the genus-1 logarithmic part: a line of the short
// Weierstrass model Y² = X³ + A·X + B turned back into an expression in the
// integration variable x and the radical y = sqrt(P(x)), for the three changes
// of coordinates by which the model is reached (P cubic; P quartic with a
// rational root; P quartic with a rational point). Coefficients are computed
// exactly; nothing is simplified.
#include <gmpxx.h>

#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Y = a·X + c when c is present (the builder returns Y − a·X − c), the
// vertical X = a otherwise (the builder returns X − a).
struct WeierstrassLine {
  mpq_class a;
  std::optional<mpq_class> c;
};

class LineBuilder {
 public:
  virtual ~LineBuilder() = default;
  virtual ExprId call(const WeierstrassLine& line) const = 0;

 protected:
  LineBuilder(ExprPool& pool, ExprId x, ExprId y) : pool_(pool), x_(x), y_(y) {}
  ExprId num(const mpq_class& q) const { return pool_.from_rational(q); }
  ExprId pw(ExprId b, long k) const {
    ExprId e = pool_.integer_i64(k);
    return pool_.pow(b, e);
  }
  ExprPool& pool_;
  ExprId x_, y_;
};

// X = a3·x + a2/3, Y = a3·y.
class CubicLineBuilder final : public LineBuilder {
 public:
  CubicLineBuilder(ExprPool& pool, mpq_class a3, mpq_class a2, ExprId x, ExprId y)
      : LineBuilder(pool, x, y), a3_(std::move(a3)), a2_(std::move(a2)) {}
  ExprId call(const WeierstrassLine& line) const override;

 private:
  mpq_class a3_, a2_;
};

// With S = x − ρ: X = c3·S⁻¹ + c2/3, Y = c3·y·S⁻². Holds −ρ.
class RootQuarticLineBuilder final : public LineBuilder {
 public:
  RootQuarticLineBuilder(ExprPool& pool, mpq_class neg_rho, mpq_class c3, mpq_class c2, ExprId x, ExprId y)
      : LineBuilder(pool, x, y), neg_rho_(std::move(neg_rho)), c3_(std::move(c3)), c2_(std::move(c2)) {}
  ExprId call(const WeierstrassLine& line) const override;

 private:
  mpq_class neg_rho_, c3_, c2_;
};

// With D = x − x0, U = (y − y0 − m·D)·D⁻² and W = 2(U² − b4)·D − b3 + 2m·U:
// X = c3·U + c2/3, Y = c3·W.
class PointQuarticLineBuilder final : public LineBuilder {
 public:
  struct Constants {
    mpq_class x0, y0, m, b3, b4, c3, c2;
  };
  PointQuarticLineBuilder(ExprPool& pool, Constants k, ExprId x, ExprId y)
      : LineBuilder(pool, x, y), k_(std::move(k)) {}
  ExprId call(const WeierstrassLine& line) const override;

 private:
  Constants k_;
};

}  // namespace quorvane

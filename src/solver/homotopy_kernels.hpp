#pragma once
// Double-precision kernels of homotopy continuation: complex numbers with the
// schoolbook product (no NaN recovery, so a NaN stays visible), sparse
// polynomials compiled to double coefficients, the Jacobian of a system, and
// a Gauss–Jordan solver that calls tiny pivots singular.
#include <cstdint>
#include <optional>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::solver {

struct Cx {
  double re = 0, im = 0;
  friend Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
  friend Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
  friend Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
  friend Cx operator*(double s, Cx a) { return {s * a.re, s * a.im}; }
};

using CxVec = std::vector<Cx>;
using CxMat = std::vector<CxVec>;

// Largest modulus (hypot), NaN moduli skipped; 0 for nothing or NaNs only.
double norm_inf(const CxVec& v);
bool all_finite(const CxVec& v);
Cx cx_pow(Cx x, uint32_t e);  // binary exponentiation; e = 0 gives 1

// A coefficient as (numerator as double) / (denominator as double), each
// converted by truncation toward zero.
double coefficient_to_double(const mpq_class& c);

// One term of a polynomial with complex double coefficient.
struct CxTerm {
  ideal::Exponents exps;
  Cx coef;
};
using CxTerms = std::vector<CxTerm>;

// The terms of a GbPoly in map order, each coefficient as coefficient_to_double.
CxTerms terms_of(const ideal::GbPoly& p);
CxTerms derivative_terms(const CxTerms& p, size_t j);

// A polynomial laid out for evaluation at complex points.
struct CompiledPoly {
  std::vector<Cx> coef;
  std::vector<uint32_t> exps;  // n_vars exponents per term
  size_t n_vars = 0;
  static CompiledPoly from(const CxTerms& terms, size_t n_vars);
  static CompiledPoly from(const ideal::GbPoly& p) { return from(terms_of(p), p.n_vars); }
  Cx eval(const CxVec& x) const;
  // Σ |c|·Π |x_j|^(e_j): the size of the terms, against which rounding is measured.
  double eval_abs(const CxVec& x) const;
};

ideal::GbPoly partial_derivative(const ideal::GbPoly& p, size_t j);

// A system with its n × n first partial derivatives, compiled once.
struct CompiledSystem {
  std::vector<CompiledPoly> f;
  std::vector<std::vector<CompiledPoly>> df;  // df[i][j] = ∂F_i/∂x_j
  static CompiledSystem from(const std::vector<CxTerms>& polys, size_t n_vars);
  static CompiledSystem from(const std::vector<ideal::GbPoly>& polys);
  CxVec values(const CxVec& x) const;
  CxMat jacobian(const CxVec& x) const;
  // The largest eval_abs over the equations, at least 1.
  double term_scale(const CxVec& x) const;
};

// Solves A·y = b in place (A and b consumed); false when singular.
bool homotopy_linear_solve(CxMat& a, CxVec& b);

}  // namespace quorvane::solver

#pragma once
// Polynomials in the ring variables with coefficients in Q(parameters), and
// their reduction. Every leading coefficient divided by (other than 1) is
// recorded as a condition source.
#include <optional>
#include <vector>

#include "ideal/param_coeff.hpp"

namespace quorvane::ideal {

struct ParametricGbPoly {
  std::map<Exponents, ParamCoeff> terms;
  size_t n_vars = 0;
  size_t n_params = 0;

  bool is_zero() const { return terms.empty(); }
  // Absent unless n_vars + n_params is g's slot count.
  static std::optional<ParametricGbPoly> from_gbpoly(const GbPoly& g, size_t n_vars, size_t n_params);
  // Absent at a pole.
  std::optional<GbPoly> specialize(const std::vector<mpq_class>& values) const;
  const std::pair<const Exponents, ParamCoeff>* leading_term(MonomialOrder order) const;
  static ParametricGbPoly add(const ParametricGbPoly& a, const ParametricGbPoly& b);
  static std::optional<ParametricGbPoly> mul_term(const ParametricGbPoly& p, const ParamCoeff& c, const Exponents& s);
  ParametricGbPoly neg() const;
  ParametricGbPoly make_monic(MonomialOrder order, std::vector<ParamPoly>& sources) const;
};

void record_condition_source(std::vector<ParamPoly>& sources, const ParamPoly& p);

// Absent when an exponent would pass 2^32 - 1.
std::expected<ParametricGbPoly, GbFailure> parametric_normal_form(const ParametricGbPoly& p,
                                                                  const std::vector<ParametricGbPoly>& divisors,
                                                                  MonomialOrder order, std::vector<ParamPoly>& sources);

}  // namespace quorvane::ideal

#pragma once
// Exact arithmetic in Q(i): values, polynomials and truncated power series,
// as the residue computation needs them.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

struct GaussRational {
  mpq_class re;
  mpq_class im;
  bool is_zero() const { return re == 0 && im == 0; }
  bool operator==(const GaussRational&) const = default;
};

// Normal form: no trailing zero, at least one entry ([0] is the zero polynomial).
using GaussPoly = std::vector<GaussRational>;

GaussRational gauss_add(const GaussRational& a, const GaussRational& b);
GaussRational gauss_mul(const GaussRational& a, const GaussRational& b);
std::optional<GaussRational> gauss_div(const GaussRational& a, const GaussRational& b);

GaussRational gauss_eval(const QPoly& p, const GaussRational& z);
uint32_t gauss_vanishing_order(const QPoly& p, const GaussRational& z);

GaussPoly gauss_poly_normalize(const GaussPoly& p);
int64_t gauss_poly_degree(const GaussPoly& p);
GaussRational gauss_poly_eval(const GaussPoly& p, const GaussRational& z);
GaussPoly gauss_poly_derivative(const GaussPoly& p);
GaussPoly gauss_poly_add(const GaussPoly& a, const GaussPoly& b);
GaussPoly gauss_poly_mul(const GaussPoly& a, const GaussPoly& b);
GaussPoly gauss_poly_pow(const GaussPoly& p, uint32_t e);
GaussPoly gauss_linear_factor(const GaussRational& z);
// b must have degree ≥ 1 (InternalError otherwise: the division would not end).
std::pair<GaussPoly, GaussPoly> gauss_poly_divrem(const GaussPoly& a, const GaussPoly& b);
std::vector<GaussRational> gauss_taylor_coefficients(const GaussPoly& p, const GaussRational& z, uint32_t k);

std::optional<std::vector<GaussRational>> gauss_series_inverse(const std::vector<GaussRational>& b);
std::vector<GaussRational> gauss_series_mul(const std::vector<GaussRational>& a, const std::vector<GaussRational>& b);

// Coefficient of (x - z)^-1 of N/D about z, for a pole of order m ≥ 1.
std::optional<GaussRational> gauss_laurent_coefficient(const GaussPoly& N, const GaussPoly& D,
                                                       const GaussRational& z, int32_t m);
ExprId gauss_rational_to_expr(const GaussRational& c, ExprPool& pool);

}  // namespace quorvane

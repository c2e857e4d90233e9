#pragma once
// An integrand read over one exponential generator θ = exp(η): the Laurent
// split f = rest + Σ c_k·θ^k, read structurally (nothing is expanded, terms
// with the same power are added), and the small builders of the pieces
// c·y·θ^k that the exponential case returns.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/tower/tower.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// e = c·θ^k: θ itself, θ^k, (c·θ^j)^n, or a product whose θ exponents add
// up to k ≠ 0; none otherwise.
std::optional<std::pair<ExprId, int64_t>> theta_monomial(ExprId e, ExprId theta, ExprPool& pool);

struct LaurentSplit {
  ExprId rest;  // the Integer 0 when every term is a monomial
  std::vector<std::pair<ExprId, int64_t>> terms;  // exponent ascending, one per exponent
};
LaurentSplit theta_laurent_terms(ExprId e, ExprId theta, ExprPool& pool);

// θ^k as θ itself (k = 1) or exp(k·η).
ExprId exp_theta_power(int64_t k, ExprId eta, ExprId theta, ExprPool& pool);

bool is_integer_value(ExprId e, int64_t v, const ExprPool& pool);

}  // namespace quorvane

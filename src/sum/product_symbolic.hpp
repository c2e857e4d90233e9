#pragma once
// Product terms whose linear factors carry symbolic offsets, ∏ (k + a)/(k + b):
// c·∏ (α·k + β)^m with α a nonzero rational, β free of k and c free of k.
// Each factor has the gamma closed form α^(m·k)·Γ(k + β/α)^m.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include <gmpxx.h>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "sum/errors.hpp"

namespace quorvane {

struct SymbolicLinearFactor {
  mpq_class alpha;
  ExprId beta;
  int64_t multiplicity;  // nonzero
};

struct SymbolicProductTerm {
  std::vector<ExprId> constants;  // factors free of k, with their powers
  std::vector<SymbolicLinearFactor> factors;
};

// The term (already simplified) read as such a product, none when some factor
// is not free of k and not a power of a linear polynomial in k.
std::optional<SymbolicProductTerm> symbolic_linear_factors(ExprPool& pool, ExprId s, ExprId k);

// ∏_{k=lo}^{hi} (definite, count = hi − lo + 1) or the indefinite product
// (lo absent, count = k) of such a term, simplified.
ExprId symbolic_factor_product(ExprPool& pool, const SymbolicProductTerm& t, ExprId k, std::optional<ExprId> lo,
                               ExprId hi, ExprId count);

}  // namespace quorvane

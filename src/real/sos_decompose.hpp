#pragma once
// Sum-of-squares certificates of global non-negativity, and Handelman
// certificates on sets where linear constraints are non-negative. Every
// certificate returned has passed exact re-verification; every other outcome
// is a coded error that says whether p was refuted at a point or only not
// certified.
#include <expected>
#include <optional>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"
#include "real/sos_cert.hpp"

namespace quorvane::real {

struct SosOptions {
  std::optional<uint32_t> basis_degree;
  uint32_t level = 2;
};

using SosResult = std::expected<PositivityCertificate, errors::CodedError>;

SosResult sos_decompose(ExprId target, const std::vector<ExprId>& vars, ExprPool& pool, const SosOptions& options);
SosResult prove_nonneg(ExprId target, const std::vector<ExprId>& vars, const std::vector<ExprId>& constraints,
                       ExprPool& pool, const SosOptions& options);
// A grid point where every constraint is ≥ 0 and p < 0.
std::optional<std::vector<mpq_class>> grid_witness(const RatPoly& p, const std::vector<RatPoly>& constraints, size_t n);

}  // namespace quorvane::real

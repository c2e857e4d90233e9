#pragma once
// Triangular sets (regular chains) from lex Gröbner bases: one polynomial per
// main variable, split along the factors of the last variable's univariate
// polynomial, each chain checked to generate an ideal holding the basis.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ideal/convert.hpp"
#include "kernel/pool.hpp"

namespace quorvane::solver {

struct RegularChain {
  std::vector<ideal::GbPoly> polys;  // monic, in the order of their main variables
  size_t n_vars = 0;
};

// A refusal: the chain cuts out more than the system.
struct TriangularizeError {
  size_t lex_generators = 0;
  size_t chain_polys = 0;
  std::string to_string() const;
};

// The largest exponent at `slot` over the terms (0 for the zero polynomial).
uint32_t gbpoly_degree_in(const ideal::GbPoly& p, size_t slot);

// For each main variable, the basis element of least degree in it (the
// earlier one on ties), made monic.
RegularChain extract_triangular_set(const std::vector<ideal::GbPoly>& basis, size_t n_vars,
                                    ideal::MonomialOrder order);

std::expected<std::vector<RegularChain>, ideal::SolveError> triangularize(const std::vector<ExprId>& equations,
                                                                          const std::vector<ExprId>& vars,
                                                                          const ExprPool& pool);
// The record of the last refusing triangularize on this thread; left empty.
std::optional<TriangularizeError> take_triangularize_failure();

}  // namespace quorvane::solver

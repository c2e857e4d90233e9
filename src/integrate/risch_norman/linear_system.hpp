#pragma once
// F′ = f for the ansatz F as one sparse linear system over ℚ: every column
// and f brought over one common denominator L, then one equation per
// monomial that occurs anywhere.
#include <gmpxx.h>

#include <utility>
#include <vector>

#include "integrate/risch_norman/ansatz.hpp"

namespace quorvane {

inline constexpr size_t kMaxCommonDenominatorTerms = 2000;
inline constexpr size_t kMaxSystemEquations = 6000;

struct ClearedSystem {
  std::vector<MultiPoly> numerators;  // column j times L over its denominator
  MultiPoly rhs;                      // N·L/D
};

struct SparseEquation {
  std::vector<std::pair<size_t, mpq_class>> entries;  // strictly increasing columns, nonzero
  mpq_class rhs;
};

struct SparseSystem {
  std::vector<SparseEquation> equations;
  size_t unknowns = 0;
};

NormanOr<ClearedSystem> ansatz_common_denominator(const MultiPoly& M, const std::vector<AnsatzColumn>& columns,
                                                  const RationalFunction& f);
NormanOr<SparseSystem> ansatz_linear_system(const std::vector<MultiPoly>& numerators, const MultiPoly& rhs);

}  // namespace quorvane

#pragma once
// Y' + f·Y = g in K = Q(x)[y]/(q) under a fixed ansatz: Y = Σ c(i,k)·(x^k/E)·y^i
// with i < n = deg_y q, k ≤ N and unknown rationals c(i,k). Comparing the
// coefficients of every y^j and x^m turns the equation into a linear system
// over Q, solved exactly (free unknowns zero, columns i outer, k inner); the
// candidate is checked by substitution. An inconsistent system proves only
// that no solution has this shape: whether that is a proof is the caller's
// matter.
#include <cstddef>
#include <expected>
#include <variant>
#include <vector>

#include "integrate/risch/rde/algebraic.hpp"

namespace quorvane {

// Most unknowns (N + 1)·n of one ansatz, and most entries of its matrix.
inline constexpr size_t kMaxAlgAnsatzUnknowns = 512;
inline constexpr size_t kMaxAlgAnsatzEntries = size_t(1) << 20;

struct AlgAnsatzCheckFailed {};
using AlgAnsatzResult = std::variant<AlgRdeSolved, RdeNoSolution, AlgAnsatzCheckFailed>;

// The equations for every degree up to max_degree at once: the ansatz of
// degree N ≤ max_degree is the same system restricted to the columns k ≤ N
// (one common denominator per y^j only scales its equations).
class AlgAnsatz {
 public:
  // AnsatzSizeCap when (max_degree + 1)·n or the matrix exceeds its cap,
  // before the matrix is built. The field, f and g must outlive the ansatz.
  static std::expected<AlgAnsatz, AlgRdeError> make(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                                    const QPoly& e, size_t max_degree, size_t n);
  AlgAnsatzResult solve(size_t degree) const;

 private:
  AlgAnsatz(const AlgField& field, const AlgElem& f, const AlgElem& g) : field_(&field), f_(&f), g_(&g) {}

  const AlgField* field_;
  const AlgElem* f_;
  const AlgElem* g_;
  QPoly e_;
  size_t max_degree_ = 0;
  size_t n_ = 0;
  // Columns indexed i·(max_degree + 1) + k.
  std::vector<std::vector<mpq_class>> rows_;
  std::vector<mpq_class> rhs_;
};

// One ansatz of the given degree under the denominator e (nonzero).
std::expected<AlgAnsatzResult, AlgRdeError> solve_alg_rde_ansatz(const AlgField& field, const AlgElem& f,
                                                                  const AlgElem& g, const QPoly& e, size_t degree,
                                                                  size_t n);

}  // namespace quorvane

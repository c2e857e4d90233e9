#pragma once
// Rational functions over a number field K = Q[t]/(m): Hermite reduction and
// integration when every residue and every pole of the logarithmic part lies
// in K.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/field/number_field.hpp"
#include "integrate/rational/failure.hpp"

namespace quorvane {

// The single algebraic constant K was built from. kind 0: t is the square
// root of `radicand` (m = t² − radicand); other kinds (sums of square roots,
// n-th roots) carry no radicand read here.
struct AlgebraicGenerator {
  uint32_t kind = 0;
  int64_t radicand = 0;
};

// B/V^e of the rational part: deg B < deg V, V monic squarefree.
struct KHermiteTerm {
  KPoly numerator;
  KPoly denominator;  // V^e
  uint64_t exponent;
};

struct KHermiteOutput {
  std::vector<KHermiteTerm> terms;
  KPoly numerator;    // N of the remaining ∫ N/S
  KPoly denominator;  // S, the squarefree part of M
};

// R nonzero with deg R < deg M, M monic of degree ≥ 1.
KResult<KHermiteOutput> k_hermite_reduce(const NumberField& k, const KPoly& r, const KPoly& m);

// ∫ num/den = numerator/denominator + Σ c·log(x − p).
struct KRationalIntegral {
  KPoly numerator;
  KPoly denominator;
  std::vector<std::pair<KElem, KElem>> logs;  // (c ≠ 0, p)
};

// Every root of the monic D in K, one per root; none unless D splits into
// distinct linear factors over K.
KResult<std::optional<std::vector<KElem>>> kpoly_roots_in_field(const NumberField& k, const KPoly& d,
                                                                  const AlgebraicGenerator& gen);

// The non-negative rational square root of q, when it is rational.
std::optional<mpq_class> rational_sqrt_exact_risch(const mpq_class& q);

// No result for a polynomial integrand, a zero proper part, or a step that
// cannot be carried out in K (a pole outside K, a zero divisor when m is
// reducible); the failure is a budget stop or a coded refusal. Every answer
// is checked by exact differentiation over K (a mismatch is an InternalError).
std::expected<std::optional<KRationalIntegral>, RatIntFailure> k_rational_integrate(const NumberField& k,
                                                                                    const AlgebraicGenerator& gen,
                                                                                    const KPoly& num,
                                                                                    const KPoly& den);

}  // namespace quorvane

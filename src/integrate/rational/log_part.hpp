#pragma once
// The logarithmic part of ∫ a/d, d monic squarefree, gcd(a, d) = 1, deg a < deg d.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "integrate/rational/antiderivative.hpp"
#include "integrate/rational/failure.hpp"

namespace quorvane {

// Whether an answer may hold sums over the roots of a polynomial. A caller
// that substituted for its variable refuses them: the substituted variable
// would have to be carried into the sum. A parametrisation or an Euler
// substitution takes only those whose roots can be written down, which it
// expands into logarithms and arctangents before substituting back.
enum class RootSums : uint8_t { Allowed, Refused, Expandable };

// The monic minimal polynomial of the residues of a/d, none past the
// field-degree limit (it is that of a deg d × deg d rational matrix) or when
// it cannot be found. Both routes below take it, so it is found once.
std::optional<QPoly> residue_polynomial(const QPoly& a, const QPoly& d);

// Σ α·log(gcd(a − α·d', d)) over the residues α, when all of them are
// rational and the logarithms account for all of d; none otherwise.
// `residues` is residue_polynomial(a, d).
std::optional<std::vector<LogTerm>> log_part_over_q(const QPoly& a, const QPoly& d,
                                                    const std::optional<QPoly>& residues);

// Factor by factor over the irreducible factors of d: logarithms for linear
// factors, the real arctangent or logarithm-difference form for quadratic
// ones, logarithms and sums over roots for the rest. Appends to `out`. False
// (no result) when a sum over roots is needed but refused or a step cannot be
// carried out; the failure is the budget stopping
// the work or a coded size refusal.
// `residues` is residue_polynomial(a, d), used when d is itself irreducible.
std::expected<bool, RatIntFailure> log_part_per_factor(const QPoly& a, const QPoly& d,
                                                       const std::optional<QPoly>& residues, QAntiderivative& out,
                                                       RootSums root_sums);

}  // namespace quorvane

#pragma once
// Pell-type equations P·u² − Q·v² = N (P, Q > 0, N ≠ 0), reduced to
// x² − D·y² = N and described by a particular solution and the fundamental
// unit.
#include <gmpxx.h>

#include <expected>
#include <optional>
#include <utility>

#include "kernel/pool.hpp"
#include "solver/diophantine_outcome.hpp"

namespace quorvane::solver {

// The first convergent p/q of √D with p² − D·q² = target, searched over two
// periods of the continued fraction (the values p² − D·q² repeat with its
// period); absent for D ≤ 0 or a perfect square.
std::optional<std::pair<mpz_class, mpz_class>> pell_convergent_search(const mpz_class& D, const mpz_class& target);

std::expected<DiophantineOutcome, DiophantineError> pell_solve(ExprPool& pool, const mpz_class& P, const mpz_class& Q,
                                                               const mpz_class& N);

}  // namespace quorvane::solver

#pragma once
// An integrand with a root or a logarithm of an argument that is negative on
// part of a finite interval is complex there, and its principal value is what
// is integrated: the interval is cut where such an argument changes sign, and
// on each piece every root and logarithm of a negative argument is written
// through i (u^r = e^(iπr)·(−u)^r, log u = log(−u) + iπ), so that the real
// and imaginary parts of each piece are real integrands there.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "kernel/pool.hpp"

namespace quorvane {

// The strict sign u keeps strictly between lo < hi for every admissible value
// of the parameters (a polynomial or a line in x with no root inside, or a
// sign the interval reading shows); none when undecided.
std::optional<int> strict_sign_between(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

struct OffTheLinePiece {
  ExprId lo, hi;
  ExprId integrand;                      // with i where an argument is negative
  absl::flat_hash_set<ExprId> real_here;  // its roots and logarithms of positive arguments
};

// None when no root or logarithm has an argument decided negative anywhere in
// (lo, hi), lo < hi decided; the pieces in ascending order when one has; an
// error text when one has but another's sign, or a cut, was not decided.
std::optional<std::expected<std::vector<OffTheLinePiece>, std::string>> pieces_off_the_line(
    ExprId f, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

}  // namespace quorvane

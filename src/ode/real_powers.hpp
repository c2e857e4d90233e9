#pragma once
// A first-order family written so that it is real on both sides of the real
// zeros of a polynomial factor. A power u^r of a factor u polynomial in x, r
// not an integer, has no real value where u < 0, and there the real
// solutions are multiples of (−u)^r, which no real constant times u^r
// reaches: |u|^r holds both sides, as log|u| does for log u.
#include <absl/container/flat_hash_set.h>

#include <optional>

#include "ode/dsolve_types.hpp"
#include "ode/verify.hpp"

namespace quorvane::ode {

// e with every power of a factor u polynomial in x whose exponent is free of x
// and not an integer, and every logarithm of one, taken of |u|: u^r, √u,
// exp(k·log u + s) (k free of x) and log u become |u|^r, |u|^(1/2),
// |u|^k·exp(s) and log|u|. Powers of one base in a product are merged first
// (x^(1/2)·√x³ is x² at every x ≠ 0, as principal powers), so that a whole
// total keeps its sign. The bases in `kept` stay as they are. None when
// nothing was taken of |u|. The caller verifies the result.
using BaseSet = absl::flat_hash_set<ExprId>;
std::optional<ExprId> real_powers_as_abs(ExprId e, ExprId x, ExprPool& pool, const BaseSet& kept = {});

struct VerifiedForm {
  ExprId y;
  Verification verification;
};

// The candidate with |u| as above when that form passes the check, else the
// candidate itself when it does; else the candidate's own rejection. A base u
// of whose powers or logarithm the equation itself holds one is kept: the
// equation has no real value where u < 0.
DsolveResult<VerifiedForm> verified_on_every_side(const DsolveProblem& problem, ExprId candidate,
                                                  const std::vector<ExprId>& constants, ExprPool& pool);

}  // namespace quorvane::ode

#pragma once
// The logarithmic part on a genus-one curve y² = P when residues sit at
// places over the roots θ, θ̄ of an irreducible quadratic, x = θ ∈ Q(√d).
// With P(θ) = k·ρ², ρ ∈ Q(√d), k > 0 squarefree, the places (θ, ±ρ·√k) go to
// the points (θ, ±k·ρ) of Y² = k·P, defined over Q(√d), with residues ±u·ρ
// in Q(√d) (u the residue coefficient at θ) and √k in front. Written in the
// basis 1, √d, the residues split the divisor into two components, each of
// which must be torsion (Trager's criterion); Miller's construction over
// Q(√d) gives their functions f₁ (divisor fixed by √d ↦ −√d) and f₂ (divisor
// negated by it). With g + √d·h the factors of f, c·log f₁ is written
// Σ ±(c/4)·log((g² − d·h²)²), and c·√d·log f₂ as Σ ±(c·√d/2)·log((g + √d·h)²)
// for d > 0 or as one arctangent −c·√|d|·atan(√|d|·r) for d < 0, r a function
// on the curve: real where P > 0, with the derivative of the complex logarithm.
#include <gmpxx.h>

#include <optional>
#include <vector>

#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/algebraic/curves/quadratic_number.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// A sum of logarithms (and arctangents) on y² = P, the abscissae where its
// factors have removable singularities, and the denominators of its
// arctangents' arguments: at their zeros an arctangent jumps by ±π, so the
// term is an antiderivative only between them.
struct GenusOneLogTerm {
  ExprId term;
  std::vector<mpq_class> singular_x;
  std::vector<ExprId> jumps_at_zeros;
};

// An affine place of Y² = k·P with coordinates in Q(√d) and its residue.
struct QuadraticPlace {
  QuadraticNumber x, y, residue;
};

// The four places of Y² = k·P over the roots of the degree-2 factor of a
// conjugate record: (θ, ±kρ) and their conjugates; or, for a degree-1 factor
// x − x₀ with P(x₀) = ρ²·d < 0, the two places (x₀, ±ρ·√d) of y² = P (k = 1).
struct QuadraticPlaces {
  mpz_class k;
  mpq_class d;
  std::vector<QuadraticPlace> places;
};

// Absent when the factor is neither, when the record has a rational part, or
// when no k > 0 makes P(θ)/k a square in Q(√d).
std::optional<QuadraticPlaces> quadratic_places(const QPoly& p, const ConjugateResidue& c);

// The logarithmic part of the places `rational` (rational coordinates and
// residues) and `quadratic` on y² = p (p the twisted polynomial), written in
// s = √p; absent when a component is not found torsion or the model fails.
std::optional<GenusOneLogTerm> quadratic_field_log_term(const QPoly& p, const ResidueDivisor& rational,
                                                        const std::vector<QuadraticPlace>& quadratic,
                                                        const mpq_class& d, ExprId x, ExprId s, ExprPool& pool);

}  // namespace quorvane

#pragma once
// The one-variable decision of the CAD: ∃y φ(α, y) for a quantifier-free φ in
// y and an outer variable fixed at an exact real algebraic point α. The line
// is cut at the real roots of the atom polynomials at α; φ is evaluated at a
// rational sample of every open cell and, with exact signs, at every root.
#include <map>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/fmpz_mpoly.hpp"
#include "real/algebraic.hpp"
#include "real/cad_error.hpp"
#include "real/formula.hpp"

namespace quorvane::real {

// A polynomial in (x, y): the coefficient of y^j as a polynomial in x.
using BiPoly = std::vector<QPoly>;

struct AtomPolys {
  std::vector<BiPoly> polys;
  std::vector<TermMap> integer;          // denominators cleared, slots (x, y)
  std::map<const FNode*, size_t> index;  // relation atom → its polynomial
};

// The atom polynomials of a quantifier-free φ in y and (when given) x.
CadResult<AtomPolys> atom_polys(const Formula& phi, ExprPool& pool, std::optional<ExprId> x, ExprId y);

// The truth of φ at a point, every atom's sign taken from `sign`.
template <class SignFn>
bool eval_formula(const Formula& f, const AtomPolys& atoms, SignFn& sign);

struct FiberDecision {
  bool truth = false;
  std::optional<mpq_class> witness;  // a rational y where φ holds
};

CadResult<FiberDecision> decide_fiber(const Formula& phi, const AtomPolys& atoms, RealAlg& alpha, ExprId y);

mpq_class root_bound(const FmpzPoly& p);

template <class SignFn>
bool eval_formula(const Formula& f, const AtomPolys& atoms, SignFn& sign) {
  switch (f->kind) {
    case FKind::True: return true;
    case FKind::False: return false;
    case FKind::Not: return !eval_formula(f->left, atoms, sign);
    case FKind::And: return eval_formula(f->left, atoms, sign) && eval_formula(f->right, atoms, sign);
    case FKind::Or: return eval_formula(f->left, atoms, sign) || eval_formula(f->right, atoms, sign);
    case FKind::Atom: {
      if (f->atom == PredicateKind::True) return true;
      if (f->atom == PredicateKind::False) return false;
      const int s = sign(atoms.index.at(f.get()));
      switch (f->atom) {
        case PredicateKind::Lt: return s < 0;
        case PredicateKind::Le: return s <= 0;
        case PredicateKind::Gt: return s > 0;
        case PredicateKind::Ge: return s >= 0;
        case PredicateKind::Eq: return s == 0;
        default: return s != 0;
      }
    }
    default: return false;  // quantifiers are refused before evaluation
  }
}

}  // namespace quorvane::real

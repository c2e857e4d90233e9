/*
 * Solves a polynomial system exactly, trying closed forms before falling back to the Gröbner
 * basis. solve clears this thread's hypotheses, folds constants and passes the equations to
 * solve_exact, which works in a ring of the unknowns followed by the parameters. The lex basis
 * there may show that no solution exists, may put conditions on the parameters, and is then
 * back-substituted; if that gives no verified tuples, a triangular set drawn from it is tried.
 * Tuples from either attempt are checked against the converted equations and then screened by the
 * unknowns' domains.
 */
#include "solver/solve.hpp"

#include <algorithm>
#include <limits>

#include "simplify/sign_decision.hpp"
#include "ideal/buchberger.hpp"
#include "poly/certified_degree.hpp"
#include "poly/multipoly.hpp"
#include "simplify/realness.hpp"
#include "solver/back_substitution.hpp"
#include "solver/constant_fold.hpp"
#include "solver/domain_screen.hpp"
#include "solver/ideal_failure.hpp"
#include "solver/real_parts.hpp"
#include "solver/regular_chains.hpp"
#include "solver/solve_hypotheses.hpp"

namespace quorvane::solver {

namespace {

// The constant's exponents are zero in the parameter slots too, so the system is contradictory
// whatever values the parameters take.
bool is_nonzero_constant(const std::vector<ideal::GbPoly>& basis, size_t n) {
  return basis.size() == 1 && basis[0].terms.size() == 1 && basis[0].terms.begin()->first == ideal::Exponents(n, 0);
}

// Basis elements in the parameters alone: the system has solutions only where
// they vanish, so each is a condition of the answer, never dropped. False,
// with nothing recorded, when the parameters' domains keep a real one from
// zero (a = 0 for a positive a): then there is no solution at all.
bool record_parameter_conditions(const std::vector<ideal::GbPoly>& basis, const std::vector<ExprId>& ring, size_t m,
                                 ExprPool& pool) {
  // Collected first and recorded only after the loop, since a later element may still prove that
  // there is no solution.
  std::vector<ExprId> conditions;
  for (const ideal::GbPoly& p : basis) {
    bool free_of_vars = true, constant = true;
    for (const auto& [e, c] : p.terms)
      for (size_t i = 0; i < e.size(); ++i) {
        if (e[i] == 0) continue;
        constant = false;
        if (i < m) free_of_vars = false;
      }
    // With unknown x and parameter a, the equations x − 1 = 0 and x − a = 0 leave a − 1 in the
    // basis: free of x and not constant, so a − 1 = 0 becomes a condition.
    if (!free_of_vars || constant) continue;
    const std::optional<ExprId> e = ideal::gbpoly_to_expr(p, ring, pool);
    if (!e) continue;
    // The sign test below makes sense for real values only; any other expression is kept as a
    // condition untested.
    if (!is_real_valued(pool, *e)) {
      conditions.push_back(*e);
      continue;
    }
    // Only a sign decided as nonzero rules the system out. An undecided one leaves the condition
    // standing.
    if (const std::optional<int> sign = decided_sign(*e, pool); sign && *sign != 0) return false;
    conditions.push_back(*e);
  }
  for (ExprId e : conditions) record_solve_hypothesis({e, true});
  return true;
}

std::expected<SolveOutcome, ideal::SolveError> solve_exact(const std::vector<ExprId>& equations,
                                                           const std::vector<ExprId>& vars, ExprPool& pool) {
  const std::vector<ExprId> params = solve_parameters(equations, vars, pool);
  // Unknowns take slots 0 to m − 1 and parameters the rest. Lex order thus eliminates the unknowns
  // first, which is what brings out basis elements in the parameters alone. The later calls rely
  // on the same layout through m.
  std::vector<ExprId> ring = vars;
  ring.insert(ring.end(), params.begin(), params.end());
  const size_t m = vars.size(), n_ring = ring.size();

  // One equation in one unknown is its own basis, so a degree past what
  // back-substitution solves is refused from the shared structure, before an
  // expansion that may be astronomically large (exponents past 32 bits are the
  // conversion's to refuse).
  if (equations.size() == 1 && n_ring == 1)
    if (auto degree = certified_degree_in(pool, equations[0], ring, 0);
        degree && *degree > kSolvableDegree && *degree <= std::numeric_limits<uint32_t>::max()) {
      ideal::SolveError err;
      err.kind = ideal::SolveError::Kind::UnsupportedDegree;
      err.degree = *degree;
      return std::unexpected(err);
    }

  std::vector<ideal::GbPoly> converted;
  for (ExprId e : equations) {
    auto p = ideal::expr_to_gbpoly(pool, e, ring);
    if (!p) {
      if (auto* s = std::get_if<ideal::SolveError>(&p.error())) return std::unexpected(*s);
      unwind(std::get<ideal::GbFailure>(p.error()));
    }
    converted.push_back(std::move(*p));
  }
  // Replaces the equations for good: the basis and both verifications below use the form with
  // powers of i already reduced.
  converted = read_imaginary_unit(converted, ring, pool);
  ideal::GroebnerBasis basis{value_or_unwind(ideal::buchberger(converted, ideal::MonomialOrder::Lex)),
                             ideal::MonomialOrder::Lex};
  if (is_nonzero_constant(basis.polys, n_ring) || !record_parameter_conditions(basis.polys, ring, m, pool))
    return SolveOutcome{SolveOutcome::NoSolution{}};

  // A solved result whose verification yields nothing does not end the search but falls through to
  // the triangular set. Only an empty result from the full basis is reported as no solution.
  auto first = solve_by_groebner(basis.polys, ring, m, pool);
  if (!first) return std::unexpected(first.error());
  if (auto* solved = std::get_if<BackSubstResult::Solved>(&first->value)) {
    if (auto kept = verify_solutions(converted, n_ring, pool, solved->tuples))
      return SolveOutcome{SolveOutcome::Solutions{keep_in_domains(*kept, vars, pool)}};
  } else if (std::holds_alternative<BackSubstResult::Empty>(first->value)) {
    return SolveOutcome{SolveOutcome::NoSolution{}};
  }

  // The chain may keep fewer polynomials than the basis and so admit extra tuples, which is why
  // they too are verified against the converted equations. It is empty when the basis holds no
  // nonconstant polynomial, as for 0 = 0.
  const RegularChain chain = extract_triangular_set(basis.polys, n_ring, ideal::MonomialOrder::Lex);
  if (chain.polys.empty()) return SolveOutcome{SolveOutcome::Basis{std::move(basis)}};
  auto second = solve_by_groebner(chain.polys, ring, m, pool);
  if (!second) return std::unexpected(second.error());
  if (auto* solved = std::get_if<BackSubstResult::Solved>(&second->value)) {
    if (auto kept = verify_solutions(converted, n_ring, pool, solved->tuples))
      return SolveOutcome{SolveOutcome::Solutions{keep_in_domains(*kept, vars, pool)}};
  }
  // Reached also when the chain's back-substitution comes out empty: that is not reported as no
  // solution, and the basis is handed over instead.
  return SolveOutcome{SolveOutcome::Basis{std::move(basis)}};
}

}  // namespace

std::vector<ExprId> solve_parameters(const std::vector<ExprId>& equations, const std::vector<ExprId>& vars,
                                     const ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId e : equations)
    for (ExprId s : sorted_free_symbols(pool, e))
      if (std::find(vars.begin(), vars.end(), s) == vars.end()) out.push_back(s);
  // Sorting must come before unique, which removes only neighbouring duplicates. It also fixes the
  // parameters' slots in the ring regardless of the order of the equations.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<SolveOutcome, ideal::SolveError> solve(const std::vector<ExprId>& equations,
                                                     const std::vector<ExprId>& vars, ExprPool& pool) {
  // Cleared before any work, so that even a failing call leaves no hypotheses of an earlier system
  // behind.
  clear_solve_hypotheses();
  try {
    // √3·√3 is the number 3 here, not a power the conversion refuses.
    std::vector<ExprId> folded;
    for (ExprId e : equations) folded.push_back(fold_rational_constants(e, pool));
    return solve_exact(folded, vars, pool);
  } catch (const IdealRefusal& r) {
    return std::unexpected(ideal::SolveError::not_polynomial(r.text));
  }
}

}  // namespace quorvane::solver

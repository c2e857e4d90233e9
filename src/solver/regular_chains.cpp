/*
 * Turns a polynomial system into triangular sets. The equations are converted over the variables,
 * a lex Gröbner basis is computed, one polynomial per main variable is picked from it, and the
 * result is split along the factors of the last variable's polynomial. The chains are returned
 * only if the ideal of each one contains the whole basis. An IdealRefusal thrown on the way
 * becomes an ordinary error, while a failed containment check is also recorded per thread, for
 * take_triangularize_failure to collect.
 */
#include "solver/regular_chains.hpp"

#include "budget/budget.hpp"
#include "flint/poly.hpp"
#include "ideal/buchberger.hpp"
#include "ideal/reduction.hpp"
#include "solver/ideal_failure.hpp"
#include "poly/unipoly.hpp"

namespace quorvane::solver {

namespace {

using ideal::GbPoly;
using ideal::MonomialOrder;

// One record per thread, so concurrent calls do not overwrite each other's. triangularize clears
// it on entry.
std::optional<TriangularizeError>& failure_cell() {
  thread_local std::optional<TriangularizeError> cell;
  return cell;
}

// The lowest slot that occurs in p, hence the highest-ranked variable in lex order. Only the first
// nonzero exponent of a term can matter, so the scan of that term stops there. Absent for a
// constant or the zero polynomial.
std::optional<size_t> main_variable(const GbPoly& p) {
  std::optional<size_t> best;
  for (const auto& [e, c] : p.terms)
    for (size_t i = 0; i < e.size(); ++i)
      if (e[i] != 0) {
        if (!best || i < *best) best = i;
        break;
      }
  return best;
}

ideal::SolveError not_polynomial(std::string text) { return ideal::SolveError::not_polynomial(std::move(text)); }

// The univariate polynomial in the last slot, as integers scaled by the lcm
// of its denominators.
UniPoly integer_univariate(const GbPoly& p, size_t last, ExprId var) {
  uint32_t d = gbpoly_degree_in(p, last);
  std::vector<mpq_class> c(d + 1, mpq_class(0));
  // p must involve the last slot alone: terms that differed only in other slots would overwrite
  // one another here.
  for (const auto& [e, q] : p.terms) c[e[last]] = q;
  mpz_class L = 1;
  for (const mpq_class& q : c) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), q.get_den_mpz_t());
  std::vector<mpz_class> a;
  // With L the lcm, x²/2 + 1/3 has L = 6 and becomes 3x² + 2; the scaling leaves the roots as they
  // are.
  for (const mpq_class& q : c) a.push_back(mpz_class(q * L));
  while (a.size() > 1 && a.back() == 0) a.pop_back();
  return UniPoly(FmpzPoly::from_coefficients(a), var);
}

GbPoly from_univariate(const UniPoly& f, size_t last, size_t n_vars) {
  GbPoly out = GbPoly::zero(n_vars);
  const auto coeffs = f.coefficients();
  for (size_t i = 0; i < coeffs.size(); ++i) {
    if (coeffs[i] == 0) continue;
    ideal::Exponents e(n_vars, 0);
    e[last] = uint32_t(i);
    out.terms.emplace(std::move(e), mpq_class(coeffs[i]));
  }
  // Back to the monic form the chain's other polynomials have: 2x − 1 becomes x − 1/2.
  return out.make_monic(MonomialOrder::Lex);
}

bool chain_holds_basis(const RegularChain& k, const std::vector<GbPoly>& basis) {
  // An empty chain generates the zero ideal, which holds only zero polynomials.
  if (k.polys.empty()) {
    for (const GbPoly& b : basis)
      if (!b.is_zero()) return false;
    return true;
  }
  // The chain's own polynomials need not be a Gröbner basis, and only against one does a zero
  // normal form decide membership in the ideal.
  const std::vector<GbPoly> g = value_or_unwind(ideal::buchberger(k.polys, MonomialOrder::Lex));
  for (const GbPoly& b : basis) {
    budget_poll();
    if (!value_or_unwind(ideal::normal_form(b, g, MonomialOrder::Lex)).is_zero()) return false;
  }
  return true;
}

}  // namespace

std::string TriangularizeError::to_string() const {
  return "triangularize: the " + std::to_string(lex_generators) +
         " lex basis generators do not extract to a triangular set — the " + std::to_string(chain_polys) +
         "-polynomial chain does not generate an ideal containing them, so it cuts out a larger variety than the "
         "input system; refusing rather than returning an under-determined chain";
}

uint32_t gbpoly_degree_in(const GbPoly& p, size_t slot) {
  uint32_t d = 0;
  for (const auto& [e, c] : p.terms)
    if (slot < e.size()) d = std::max(d, e[slot]);
  return d;
}

RegularChain extract_triangular_set(const std::vector<GbPoly>& basis, size_t n_vars, MonomialOrder order) {
  // Slot i keeps the best candidate with main variable i and its degree there. Reading the slots
  // in index order afterwards puts the chain in the order of main variables; a variable without a
  // candidate is skipped. From the basis {x², xy, y²} over (x, y), xy wins over x² and the chain
  // is {xy, y²}. Since x² is not in that ideal, triangularize refuses it.
  std::vector<std::optional<std::pair<GbPoly, uint32_t>>> slots(n_vars);
  for (const GbPoly& f : basis) {
    if (f.is_zero()) continue;
    auto u = main_variable(f);
    if (!u || *u >= n_vars) continue;
    const uint32_t g = gbpoly_degree_in(f, *u);
    if (!slots[*u] || g < slots[*u]->second) slots[*u] = std::pair{f.make_monic(order), g};
  }
  RegularChain chain;
  chain.n_vars = n_vars;
  for (auto& s : slots)
    if (s) chain.polys.push_back(std::move(s->first));
  return chain;
}

namespace {

std::expected<std::vector<RegularChain>, ideal::SolveError> triangularize_chains(const std::vector<ExprId>& equations,
                                                                                 const std::vector<ExprId>& vars,
                                                                                 const ExprPool& pool) {
  if (vars.empty()) return std::vector<RegularChain>{};
  const size_t n = vars.size();
  std::vector<GbPoly> converted;
  for (ExprId e : equations) {
    auto p = ideal::expr_to_gbpoly(pool, e, vars);
    if (!p) {
      if (auto* s = std::get_if<ideal::SolveError>(&p.error())) return std::unexpected(*s);
      unwind(std::get<ideal::GbFailure>(p.error()));
    }
    converted.push_back(std::move(*p));
  }
  const std::vector<GbPoly> basis = value_or_unwind(ideal::buchberger(converted, MonomialOrder::Lex));
  // A lone nonzero constant means the equations contradict each other: the answer is an empty list
  // of chains, not an error.
  if (basis.size() == 1 && basis[0].terms.size() == 1 && basis[0].terms.begin()->first == ideal::Exponents(n, 0))
    return std::vector<RegularChain>{};
  const RegularChain chain = extract_triangular_set(basis, n, MonomialOrder::Lex);

  std::vector<RegularChain> candidates{chain};
  const size_t last = n - 1;
  for (size_t idx = 0; idx < chain.polys.size(); ++idx) {
    const GbPoly& p = chain.polys[idx];
    if (p.is_zero()) continue;
    bool only_last = true;
    for (const auto& [e, c] : p.terms)
      for (size_t i = 0; i < last; ++i) only_last = only_last && e[i] == 0;
    if (!only_last) continue;
    // Repeated factors are removed before factoring: y³ − y² becomes y² − y and splits into y and
    // y − 1. With fewer than two factors the chain stays whole and keeps its original polynomial,
    // multiplicities included.
    const UniPoly q = integer_univariate(p, last, vars[last]).squarefree_part();
    if (q.degree() < 2) break;
    auto f = q.factor_z();
    if (!f) return std::unexpected(not_polynomial("triangularize factorization: " + message(f.error())));
    std::vector<const UniPoly*> factors;
    for (const auto& [g, mult] : f->factors)
      if (g.degree() > 0) factors.push_back(&g);
    if (factors.size() < 2) break;
    candidates.clear();
    for (const UniPoly* g : factors) {
      // Each candidate differs from the chain in this one polynomial. Its factor divides the
      // original, so the replaced polynomial still lies in the new ideal.
      RegularChain k = chain;
      k.polys[idx] = from_univariate(*g, last, n);
      candidates.push_back(std::move(k));
    }
    // The chain has one polynomial per main variable, so no second one can be in the last variable
    // alone.
    break;
  }
  // One failing candidate refuses the whole call, even if other chains pass.
  for (const RegularChain& k : candidates) {
    if (!chain_holds_basis(k, basis)) {
      TriangularizeError err{basis.size(), k.polys.size()};
      failure_cell() = err;
      return std::unexpected(not_polynomial(err.to_string()));
    }
  }
  return candidates;
}

}  // namespace

std::expected<std::vector<RegularChain>, ideal::SolveError> triangularize(const std::vector<ExprId>& equations,
                                                                          const std::vector<ExprId>& vars,
                                                                          const ExprPool& pool) {
  // Cleared first, so a record found after this call cannot stem from an earlier one.
  failure_cell().reset();
  try {
    return triangularize_chains(equations, vars, pool);
  } catch (const IdealRefusal& r) {
    return std::unexpected(not_polynomial(r.text));
  }
}

std::optional<TriangularizeError> take_triangularize_failure() { return std::exchange(failure_cell(), std::nullopt); }

}  // namespace quorvane::solver

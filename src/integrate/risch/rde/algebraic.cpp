#include "integrate/risch/rde/algebraic.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/risch/rde/algebraic_ansatz.hpp"
#include "integrate/risch/rde/algebraic_blocks.hpp"
#include "integrate/risch/rde/algebraic_coupled.hpp"
#include "integrate/risch/rde/algebraic_irreducible.hpp"

namespace quorvane {

namespace {

// Degrees tried by the quick phase, the largest denominator it guesses and
// the largest degree in y it searches.
constexpr int64_t kMinQuickDegree = 6;
constexpr int64_t kMaxQuickDegree = 48;
constexpr int64_t kMaxQuickDenominatorDegree = 256;
constexpr size_t kMaxQuickFieldDegree = 64;
// Largest degree in x of a numerator or denominator of q, f or g.
constexpr int64_t kMaxInputDegree = 1024;

bool well_formed(const std::vector<RatFn>& v) {
  return std::all_of(v.begin(), v.end(), [](const RatFn& r) { return !qpoly_trimmed(r.den).empty(); });
}

bool too_large(const std::vector<RatFn>& v) {
  return std::any_of(v.begin(), v.end(), [](const RatFn& r) {
    return qpoly_degree(r.num) > kMaxInputDegree || qpoly_degree(r.den) > kMaxInputDegree;
  });
}

// (y^i)' for i < n: their denominators and sizes enter the quick guesses.
std::vector<AlgElem> generator_power_derivatives(const AlgField& field, size_t n) {
  std::vector<AlgElem> out;
  AlgElem yi = field.from_int(1);
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    out.push_back(field.derivative(yi));
    yi = field.mul(yi, AlgField::generator());
  }
  return out;
}

// max(0, the largest max(deg num, deg den) over every coefficient) + 2.
int64_t quick_degree_bound(const std::vector<const AlgElem*>& elements) {
  int64_t top = -1;
  for (const AlgElem* e : elements)
    for (const RatFn& c : *e) top = std::max({top, qpoly_degree(c.num), qpoly_degree(c.den)});
  return std::max<int64_t>(top, 0) + 2;
}

// The lcm of every denominator, and its powers up to the cube (distinct, of
// bounded degree).
std::vector<QPoly> quick_denominators(const std::vector<const AlgElem*>& elements) {
  QPoly d = poly_one();
  for (const AlgElem* e : elements)
    for (const RatFn& c : *e) {
      budget_poll();
      d = qpoly_lcm(d, c.den);
    }
  std::vector<QPoly> out{poly_one()};
  if (qpoly_degree(d) == 0) return out;
  for (int64_t k = 1; k <= 3 && k * qpoly_degree(d) <= kMaxQuickDenominatorDegree; ++k)
    out.push_back(qpoly_mul(out.back(), d));
  return out;
}

// Small ansätze under guessed denominators and degrees: a solution found is
// checked; nothing found proves nothing.
std::optional<AlgElem> quick_phase(const AlgField& field, const AlgElem& f, const AlgElem& g, size_t n) {
  // Every product in K costs about n² operations in Q(x).
  if (n > kMaxQuickFieldDegree) return std::nullopt;
  const std::vector<AlgElem> dyi = generator_power_derivatives(field, n);
  std::vector<const AlgElem*> elements{&f, &g};
  for (const AlgElem& e : dyi) elements.push_back(&e);
  const int64_t bound = std::clamp(quick_degree_bound(elements), kMinQuickDegree, kMaxQuickDegree);
  const int64_t top = std::min<int64_t>(bound, int64_t(kMaxAlgAnsatzUnknowns / n) - 1);
  // Small degrees first: most solutions found here have them, and the
  // images of the basis grow with the degree.
  const int64_t first = std::min(top, kMinQuickDegree);
  for (const QPoly& e : quick_denominators(elements)) {
    int64_t tried = -1;
    for (const int64_t upto : {first, top}) {
      if (upto <= tried) continue;
      const auto ansatz = AlgAnsatz::make(field, f, g, e, size_t(upto), n);
      if (!ansatz) break;
      for (int64_t degree = tried + 1; degree <= upto; ++degree)
        if (auto r = ansatz->solve(size_t(degree)); auto* y = std::get_if<AlgRdeSolved>(&r)) return std::move(y->y);
      tried = upto;
    }
  }
  return std::nullopt;
}

}  // namespace

AlgRdeOutcome solve_alg_rde(const AlgField& field, const AlgElem& f_in, const AlgElem& g_in,
                            bool irreducibility_unproved) {
  if (!well_formed(field.q) || !well_formed(f_in) || !well_formed(g_in))
    return RdeUndecided{AlgRdeError::MalformedInput};
  const size_t n = alg_field_degree(field);
  if (n == 0) return RdeUndecided{AlgRdeError::MalformedInput};
  if (too_large(field.q) || too_large(f_in) || too_large(g_in)) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  // Elements passed unreduced behave as their remainders modulo q.
  const AlgElem f = field.add(f_in, {});
  const AlgElem g = field.add(g_in, {});
  if (auto y = quick_phase(field, f, g, n)) return AlgRdeSolved{std::move(*y)};
  // A radical y^m − a that may split is treated as unproved whatever the caller says.
  bool unproved = irreducibility_unproved;
  if (const auto a = alg_field_radicand(field)) unproved = unproved || radical_irreducibility_unproved(int64_t(n), *a);
  return solve_alg_rde_coupled(field, f, g, n, unproved);
}

AlgRdeOutcome solve_alg_rde_qx_coeff(const AlgField& field, const RatFn& f, const AlgElem& g,
                                     bool irreducibility_unproved) {
  if (qpoly_trimmed(f.den).empty()) return RdeUndecided{AlgRdeError::MalformedInput};
  return solve_alg_rde(field, AlgElem{f}, g, irreducibility_unproved);
}

}  // namespace quorvane

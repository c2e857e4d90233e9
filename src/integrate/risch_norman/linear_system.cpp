/*
 * Turns the ansatz columns and the integrand into linear equations in two steps.
 * ansatz_common_denominator scales all numerators to one denominator, and ansatz_linear_system
 * then compares coefficients monomial by monomial. Both decline when their size cap is passed.
 */
#include "integrate/risch_norman/linear_system.hpp"

#include <map>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

NormanOr<ClearedSystem> ansatz_common_denominator(const MultiPoly& M, const std::vector<AnsatzColumn>& columns,
                                                  const RationalFunction& f) {
  // The order matters below: quotients[0] belongs to M, the following ones to the columns with
  // their own denominator, in column order, and the last to f.
  std::vector<const MultiPoly*> dens{&M};
  for (const AnsatzColumn& c : columns)
    if (c.denominator) dens.push_back(&*c.denominator);
  dens.push_back(&f.denom);
  MultiPoly L = M;
  std::vector<MultiPoly> quotients;
  // Each round divides L by the denominators and, at the first that fails, replaces L by an lcm
  // and starts again, because the earlier quotients no longer fit the new L.
  for (size_t enlargements = 0;; ++enlargements) {
    quotients.clear();
    const MultiPoly* missing = nullptr;
    for (const MultiPoly* d : dens) {
      budget_poll();
      auto q = MultiPoly::exact_div(L, *d);
      if (!q) {
        missing = d;
        break;
      }
      quotients.push_back(std::move(*q));
    }
    if (!missing) break;
    if (enlargements == dens.size()) return std::unexpected(NormanDecline::arithmetic());
    auto l = MultiPoly::lcm(L, *missing);
    if (!l) return std::unexpected(NormanDecline::arithmetic());
    L = std::move(*l);
    if (L.length() > kMaxCommonDenominatorTerms) return std::unexpected(NormanDecline::limit("common denominator"));
  }
  const auto scaled = [](const MultiPoly& p, const MultiPoly& q) { return q.is_one() ? p : MultiPoly::mul(p, q); };
  ClearedSystem out;
  size_t own = 1;
  for (const AnsatzColumn& c : columns) {
    budget_poll();
    out.numerators.push_back(scaled(c.numerator, c.denominator ? quotients[own++] : quotients[0]));
  }
  out.rhs = scaled(f.numer, quotients.back());
  return out;
}

NormanOr<SparseSystem> ansatz_linear_system(const std::vector<MultiPoly>& numerators, const MultiPoly& rhs) {
  // The keys point into numerators and rhs and are compared by content, which avoids copying
  // exponent vectors.
  std::map<const ExpVec*, size_t, decltype([](const ExpVec* a, const ExpVec* b) { return *a < *b; })> keys;
  for (const MultiPoly& p : numerators)
    for (const auto& [e, c] : p.terms()) keys.emplace(&e, 0);
  for (const auto& [e, c] : rhs.terms()) keys.emplace(&e, 0);
  if (keys.size() > kMaxSystemEquations) return std::unexpected(NormanDecline::limit("linear system"));
  size_t next = 0;
  // Numbered only once the key set is complete. For columns x² and x with right side 3·x, equation
  // 0 says c₁ = 3 and equation 1 says c₀ = 0.
  for (auto& [e, index] : keys) index = next++;
  SparseSystem out;
  out.unknowns = numerators.size();
  out.equations.resize(keys.size());
  // Going through the columns in order keeps each equation's entries sorted by column.
  for (size_t j = 0; j < numerators.size(); ++j) {
    budget_poll();
    for (const auto& [e, c] : numerators[j].terms()) {
      auto it = keys.find(&e);
      if (it == keys.end()) fatal("ansatz_linear_system: a column key is missing from the key set");
      out.equations[it->second].entries.emplace_back(j, mpq_class(c));
    }
  }
  // A monomial found only in rhs gives an equation without entries and a nonzero right side, which
  // no solution can meet.
  for (const auto& [e, c] : rhs.terms()) out.equations[keys.at(&e)].rhs = mpq_class(c);
  return out;
}

}  // namespace quorvane

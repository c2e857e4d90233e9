#include "solver/homotopy_shape.hpp"

namespace quorvane::solver {

namespace {

// p as x_j·c + (terms in the last slot only), with j < last: g_j = −(those terms)/c.
std::optional<std::pair<size_t, std::vector<mpq_class>>> back_substitution(const ideal::GbPoly& p, size_t last) {
  std::optional<size_t> slot;
  mpq_class lead;
  std::vector<mpq_class> rest;
  for (const auto& [e, c] : p.terms) {
    size_t used = 0, at = last;
    for (size_t i = 0; i < e.size(); ++i)
      if (e[i] != 0) ++used, at = i;
    if (used == 0 || (used == 1 && at == last)) {
      const uint32_t k = used == 0 ? 0 : e[last];
      if (rest.size() <= k) rest.resize(size_t(k) + 1);
      rest[k] = c;
    } else if (used == 1 && e[at] == 1 && !slot) {
      slot = at;
      lead = c;
    } else {
      return std::nullopt;
    }
  }
  if (!slot) return std::nullopt;
  for (mpq_class& c : rest) c = -c / lead;
  return std::pair{*slot, std::move(rest)};
}

}  // namespace

std::optional<ShapeForm> shape_form(const std::vector<ideal::GbPoly>& lex, size_t n_lex, size_t n) {
  if (n == 0 || n_lex < n) return std::nullopt;
  const size_t last = n_lex - 1;
  ShapeForm out;
  out.eliminant.n_vars = 1;
  out.back.resize(n);
  if (n_lex == n) out.back[last] = {mpq_class(0), mpq_class(1)};
  if (lex.size() == 1 && lex[0].terms.size() == 1 && ideal::total_degree(lex[0].terms.begin()->first) == 0) {
    out.eliminant.terms.emplace(ideal::Exponents{0}, mpq_class(1));
    return out;
  }
  if (lex.size() != n_lex) return std::nullopt;
  std::vector<bool> seen(last, false);
  bool have_eliminant = false;
  for (const ideal::GbPoly& p : lex) {
    if (p.is_univariate_in(last)) {
      if (have_eliminant) return std::nullopt;
      have_eliminant = true;
      for (const auto& [e, c] : p.terms) out.eliminant.terms.emplace(ideal::Exponents{e[last]}, c);
      continue;
    }
    auto g = back_substitution(p, last);
    if (!g || seen[g->first]) return std::nullopt;
    seen[g->first] = true;
    out.back[g->first] = std::move(g->second);
  }
  if (!have_eliminant) return std::nullopt;
  return out;
}

std::vector<ideal::GbPoly> with_separating_variable(const std::vector<ideal::GbPoly>& basis, size_t n, long shift) {
  std::vector<size_t> slots(n + 1);
  for (size_t k = 0; k <= n; ++k) slots[k] = k;  // slot n is new: every exponent there is 0
  std::vector<ideal::GbPoly> out;
  for (const ideal::GbPoly& p : basis) out.push_back(p.remap_slots(slots));
  ideal::GbPoly t = ideal::GbPoly::sub(ideal::GbPoly::variable(n + 1, n), ideal::GbPoly::variable(n + 1, n - 1));
  // Powers of the shift: coefficients in an arithmetic run (2, 3, 1) fail
  // on every point set where one unknown is another plus a constant
  // (x0 = 1 + x2 makes 2x0 + 3x1 + x2 = 2 + 3(x1 + x2)), whatever the shift.
  mpq_class coefficient(shift);
  for (size_t j = 0; j + 1 < n; ++j, coefficient *= shift)
    t = ideal::GbPoly::sub(t, ideal::GbPoly::scale(ideal::GbPoly::variable(n + 1, j), coefficient));
  out.push_back(std::move(t));
  return out;
}

ArbBall evaluate_at(const std::vector<mpq_class>& g, const ArbBall& x, uint32_t prec) {
  ArbBall acc = ArbBall::from_rational(mpq_class(0), prec);
  for (size_t k = g.size(); k-- > 0;) acc = ArbBall::add(ArbBall::mul(acc, x), ArbBall::from_rational(g[k], prec));
  return acc;
}

}  // namespace quorvane::solver

/*
 * Carries an integrand with symbolic coefficients into exact polynomial arithmetic in x and back.
 * An expression is first checked for generators free of x, then converted to one fraction whose
 * numerator and denominator are split by powers of x; partial fractions are built from these with
 * the field operations, and the writer turns coefficients back into expressions while gathering
 * the conditions they need. Failure has two channels: a shape that does not fit returns an empty
 * optional, while refused coefficient arithmetic throws ParametricUnfit, so a caller has to be
 * ready for both.
 */
#include "integrate/driver/parametric_poly.hpp"

#include <algorithm>
#include <map>

#include "budget/budget.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "kernel/structural.hpp"
#include "poly/cancel.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

// Turning a refusal into an exception lets the coefficient operations nest without a check at each
// level.
Coeff must(std::expected<Coeff, ConversionErrorKind> r) {
  if (!r) throw ParametricUnfit{};
  return std::move(*r);
}

// Restores the rule that degree() and the uses of c.back() rely on: the last coefficient is
// nonzero. The zero polynomial ends up empty, with degree −1.
XPoly Field::trimmed(XPoly p) const {
  while (!p.c.empty() && zero(p.c.back())) p.c.pop_back();
  return p;
}

// Leading terms may cancel, as in (x + 1) + (−x) = 1, hence the trim at the end.
XPoly Field::add(const XPoly& a, const XPoly& b) const {
  XPoly out;
  for (std::size_t i = 0; i < std::max(a.c.size(), b.c.size()); ++i) {
    if (i >= a.c.size()) out.c.push_back(b.c[i]);
    else if (i >= b.c.size()) out.c.push_back(a.c[i]);
    else out.c.push_back(must(Coeff::add(a.c[i], b.c[i])));
  }
  return trimmed(std::move(out));
}

XPoly Field::scale(const XPoly& a, const Coeff& k) const {
  XPoly out;
  for (const Coeff& v : a.c) out.c.push_back(must(Coeff::mul(v, k)));
  return trimmed(std::move(out));
}

XPoly Field::mul(const XPoly& a, const XPoly& b) const {
  // With two empty operands the size computed below, 0 + 0 − 1, would wrap around.
  if (a.c.empty() || b.c.empty()) return {};
  XPoly out;
  out.c.assign(a.c.size() + b.c.size() - 1, constant(0));
  for (std::size_t i = 0; i < a.c.size(); ++i) {
    budget_poll();
    for (std::size_t j = 0; j < b.c.size(); ++j)
      out.c[i + j] = must(Coeff::add(out.c[i + j], must(Coeff::mul(a.c[i], b.c[j]))));
  }
  return trimmed(std::move(out));
}

XPoly Field::derivative(const XPoly& a) const {
  XPoly out;
  for (std::size_t k = 1; k < a.c.size(); ++k)
    out.c.push_back(must(Coeff::mul(a.c[k], constant(static_cast<int64_t>(k)))));
  return trimmed(std::move(out));
}

// Long division. Each round subtracts the multiple of b that cancels the leading term of a, and
// the trim inside sub then lowers the degree, which is what ends the loop. Dividing x² + 1 by x +
// 1 takes off x, then −1, and leaves 2. A zero b throws.
std::pair<XPoly, XPoly> Field::divrem(XPoly a, const XPoly& b) const {
  if (b.c.empty()) throw ParametricUnfit{};
  XPoly q;
  const int64_t db = b.degree();
  if (a.degree() >= db) q.c.assign(static_cast<std::size_t>(a.degree() - db + 1), constant(0));
  while (a.degree() >= db) {
    budget_poll();
    const std::size_t shift = static_cast<std::size_t>(a.degree() - db);
    const Coeff k = must(Coeff::div(a.c.back(), b.c.back()));
    q.c[shift] = k;
    XPoly term;
    term.c.assign(shift, constant(0));
    for (const Coeff& v : b.c) term.c.push_back(must(Coeff::mul(v, k)));
    a = sub(a, term);
  }
  return {trimmed(std::move(q)), std::move(a)};
}

// Extended Euclid. Throughout, r0 ≡ s0·a and r1 ≡ s1·a modulo m; the start satisfies this with m ≡
// 0·a and a mod m ≡ 1·a. The cofactors of m are not needed and not kept.
std::optional<XPoly> Field::inverse_mod(const XPoly& a, const XPoly& m) const {
  XPoly r0 = m, r1 = divrem(a, m).second, s0, s1{{constant(1)}};
  while (!r1.c.empty()) {
    auto [q, r] = divrem(r0, r1);
    XPoly s = sub(s0, mul(q, s1));
    r0 = std::move(r1), r1 = std::move(r);
    s0 = std::move(s1), s1 = std::move(s);
  }
  // The last nonzero remainder is the gcd. Only a constant one can be scaled to 1; a higher degree
  // means a and m share a factor.
  if (r0.degree() != 0) return std::nullopt;
  return divrem(scale(s0, must(Coeff::div(constant(1), r0.c[0]))), m).second;
}

// Gauss–Jordan elimination on the augmented matrix, whose row r holds the coefficients of x^r and
// whose last column is the target.
std::optional<std::vector<Coeff>> Field::solve(const std::vector<XPoly>& columns, const XPoly& target,
                                               std::size_t rows) const {
  const std::size_t n = columns.size();
  if (rows != n || target.c.size() > rows) return std::nullopt;
  auto entry = [&](const XPoly& p, std::size_t r) { return r < p.c.size() ? p.c[r] : constant(0); };
  std::vector<std::vector<Coeff>> m(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t j = 0; j < n; ++j) m[r].push_back(entry(columns[j], r));
    m[r].push_back(entry(target, r));
  }
  for (std::size_t col = 0; col < n; ++col) {
    budget_poll();
    // Any nonzero pivot will do: the arithmetic is exact, so its size does not matter.
    std::size_t pivot = col;
    while (pivot < rows && zero(m[pivot][col])) ++pivot;
    if (pivot == rows) return std::nullopt;
    std::swap(m[pivot], m[col]);
    // Rows above the pivot are cleared as well as those below, so the matrix ends diagonal and
    // each unknown is a single quotient.
    for (std::size_t r = 0; r < rows; ++r) {
      if (r == col || zero(m[r][col])) continue;
      const Coeff k = must(Coeff::div(m[r][col], m[col][col]));
      for (std::size_t j = col; j <= n; ++j) m[r][j] = must(Coeff::sub(m[r][j], must(Coeff::mul(k, m[col][j]))));
    }
  }
  std::vector<Coeff> out;
  for (std::size_t r = 0; r < n; ++r) out.push_back(must(Coeff::div(m[r][n], m[r][r])));
  return out;
}

ExprId Field::expr(const Coeff& a, ExprPool& pool) const {
  const ExprId n = a.numer.to_expr(pool);
  if (a.denom.is_one()) return n;
  return divide(pool, n, a.denom.to_expr(pool));
}

ExprId Field::expr(const XPoly& a, ExprId x, ExprPool& pool) const {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < a.c.size(); ++k) {
    if (zero(a.c[k])) continue;
    const ExprId coefficient = expr(a.c[k], pool);
    // x⁰ written as 1: the simplifier folds it only under the condition x ≠ 0.
    if (k == 0) terms.push_back(coefficient);
    else if (k == 1) terms.push_back(pool.mul({coefficient, x}));
    else terms.push_back(pool.mul({coefficient, pool.pow(x, pool.integer_i64(static_cast<int64_t>(k)))}));
  }
  return by_parts::sum_of_terms(terms, pool);
}

// The first exponent belongs to x and selects the output slot; the others shift down by one to
// match the field's generators. A term 3·x²·a, with exponents [2, 1], lands in slot 2 as 3·a with
// exponents [1]. Trailing zeros are dropped so that equal monomials share one key.
XPoly Field::split(const MultiPoly& p) const {
  std::map<uint32_t, TermMap> by_degree;
  for (const auto& [e, c] : p.terms()) {
    const uint32_t k = e.empty() ? 0 : e[0];
    ExpVec rest(e.size() > 1 ? e.begin() + 1 : e.end(), e.end());
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
    by_degree[k][rest] += c;
  }
  XPoly out;
  for (auto& [k, terms] : by_degree) {
    if (out.c.size() <= k) out.c.resize(k + 1, constant(0));
    out.c[k] = must(Coeff::make(MultiPoly(gens_, std::move(terms)), MultiPoly::from_constant(gens_, 1)));
  }
  return trimmed(std::move(out));
}

// A generator such as sin(x) depends on x, so its presence refuses the whole set.
std::optional<std::vector<ExprId>> x_free_generators(const std::vector<ExprId>& exprs, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> gens;
  for (ExprId e : exprs) collect_generators(e, {x}, pool, gens);
  for (ExprId g : gens)
    if (!is_free_of(g, x, pool)) return std::nullopt;
  return gens;
}

std::optional<XFraction> as_x_fraction_over(ExprId f, ExprId x, const std::vector<ExprId>& gens, const ExprPool& pool) {
  std::vector<ExprId> vars{x};
  vars.insert(vars.end(), gens.begin(), gens.end());
  auto rf = expr_to_rational_function(f, vars, pool);
  if (!rf) return std::nullopt;
  // The check reads the sparse terms, because split allocates a slot for every power up to the
  // highest.
  for (const MultiPoly* p : {&rf->numer, &rf->denom})
    for (const auto& [e, c] : p->terms())
      if (!e.empty() && e[0] > kMaxParametricDegree) return std::nullopt;
  Field field(gens);
  XPoly n = field.split(rf->numer);
  XPoly d = field.split(rf->denom);
  return XFraction{std::move(field), std::move(n), std::move(d), std::move(rf->denom)};
}

std::optional<XFraction> as_x_fraction(ExprId f, ExprId x, const ExprPool& pool, bool want_parameters) {
  auto gens = x_free_generators({f}, x, pool);
  if (!gens || (want_parameters && gens->empty())) return std::nullopt;
  return as_x_fraction_over(f, x, *gens, pool);
}

// Splits N/D by rebuilding D as K·ΠF^m from its integer factorisation. For 1/(a·x² − a), K = a,
// the factors are x − 1 and x + 1, and the terms are 1/(2a) over x − 1 and −1/(2a) over x + 1.
std::optional<PartialFractions> partial_fractions(const XFraction& fraction, int64_t max_factor_degree) {
  if (fraction.denominator.degree() > kMaxDenominatorDegree) return std::nullopt;
  const Field& field = fraction.field;
  const std::vector<ExprId>& gens = field.gens();
  auto factors = fraction.denominator_multi.factor_z();
  if (!factors) return std::nullopt;
  Coeff K = must(Coeff::make(MultiPoly::from_integer(gens, factors->unit), MultiPoly::from_constant(gens, 1)));
  std::vector<std::pair<XPoly, int64_t>> parts;
  for (const auto& [g, m] : factors->factors) {
    XPoly F = field.split(g);
    // A factor without x, such as a parameter, is no pole and joins the leading coefficient.
    if (F.degree() == 0) K = must(Coeff::mul(K, must(Coeff::pow(F.c[0], m))));
    else if (F.degree() <= max_factor_degree) parts.emplace_back(std::move(F), m);
    else return std::nullopt;
  }
  XPoly D{{K}};
  std::vector<XPoly> powers;
  for (const auto& [F, m] : parts) {
    XPoly P{{field.constant(1)}};
    for (int64_t i = 0; i < m; ++i) P = field.mul(P, F);
    D = field.mul(D, P);
    powers.push_back(std::move(P));
  }
  auto [polynomial, remainder] = field.divrem(fraction.numerator, D);
  PartialFractions out{K, std::move(polynomial), {}};
  // K is divided out here once, so the moduli and the resulting terms need not carry it.
  const XPoly R = field.scale(remainder, must(Coeff::div(field.constant(1), K)));
  for (std::size_t i = 0; i < parts.size() && !R.c.empty(); ++i) {
    // R/D = Σ A_i/P_i with A_i = R·(D/P_i)^−1 mod P_i, then A_i in powers of F_i.
    XPoly cofactor{{field.constant(1)}};
    for (std::size_t j = 0; j < parts.size(); ++j)
      if (j != i) cofactor = field.mul(cofactor, powers[j]);
    auto s = field.inverse_mod(cofactor, powers[i]);
    if (!s) return std::nullopt;
    XPoly A = field.divrem(field.mul(R, *s), powers[i]).second;
    const auto& [F, m] = parts[i];
    // Repeated division by F reads off A's digits in base F, the first remainder going over the
    // highest power. For x/(x + 1)², A = x gives remainder −1 over (x + 1)², then quotient 1 over
    // x + 1.
    for (int64_t j = m; j >= 1 && !A.c.empty(); --j) {
      auto [q, r] = field.divrem(std::move(A), F);
      if (!r.c.empty()) out.terms.push_back(PartialFraction{std::move(r), F, j});
      A = std::move(q);
    }
    // A has degree below m·deg F, so m divisions use it up; anything left means the split did not
    // work out.
    if (!A.c.empty()) return std::nullopt;
  }
  return out;
}

namespace {

// Whether p depends on a generator (is not a number).
bool symbolic(const MultiPoly& p) {
  return std::ranges::any_of(p.terms(), [](const auto& term) { return !term.first.empty(); });
}

}  // namespace

void CoefficientWriter::record_nonzero(const MultiPoly& p) {
  // Without a generator p is a plain number and needs no condition.
  if (!symbolic(p)) return;
  // A number (its generators constants: √2, π, sin 10^30) is no parameter:
  // whether it is zero is decided, and a zero or undecided divisor stops the
  // rule rather than stand under a condition that may be false.
  const ExprId whole = p.to_expr(pool);
  if (is_number_constant(whole, pool)) {
    const std::optional<int> s = decided_sign(whole, pool);
    if (!s || *s == 0) throw ParametricUnfit{};
    return;
  }
  // One condition per irreducible factor: a³ needs only a ≠ 0.
  std::vector<ExprId> factors;
  // If factoring is refused, the whole polynomial still gets its condition.
  if (auto split = p.factor_z()) {
    for (const auto& [g, m] : split->factors) factors.push_back(g.to_expr(pool));
  } else {
    factors.push_back(p.to_expr(pool));
  }
  for (ExprId g : factors)
    for (const SideCondition& c : coefficient_conditions(g, pool)) add_fact_once(conditions, c);
}

ExprId CoefficientWriter::e(const Coeff& a) {
  record_nonzero(a.denom);
  return field.expr(a, pool);
}

// Dividing by a needs its numerator nonzero too: for a/b this records both a and b, where e alone
// records just b.
ExprId CoefficientWriter::divisor(const Coeff& a) {
  record_nonzero(a.numer);
  return e(a);
}

// A number here is a single term with no exponents over denominator 1. A numerator without terms
// gives no sign.
std::optional<int> numeric_sign(const Coeff& a) {
  if (!a.denom.is_one() || a.numer.terms().size() != 1 || !a.numer.terms().begin()->first.empty()) return std::nullopt;
  return sgn(a.numer.terms().begin()->second);
}

// When both signs can be decided their product settles it; otherwise the coefficients are scanned.
// So a + 2b passes, while a − b does not, although it is positive for some values.
bool looks_positive(const Coeff& a, ExprPool& pool) {
  if (a.numer.is_zero()) return false;
  const ExprId e = a.numer.to_expr(pool);
  if (is_number_constant(e, pool)) {
    const std::optional<int> n = decided_sign(e, pool), d = decided_sign(a.denom.to_expr(pool), pool);
    if (n && d) return *n * *d > 0;
  }
  for (const MultiPoly* p : {&a.numer, &a.denom})
    for (const auto& [e, c] : p->terms())
      if (c < 0) return false;
  return !a.numer.is_zero();
}

}  // namespace quorvane

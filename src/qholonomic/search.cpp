/*
 * Searches for a recurrence in n for the sum over k of a q-hypergeometric term, together with a
 * rational certificate that proves it. build_setup does the work that depends only on the order J:
 * it brings the n-shift ratios over one denominator and splits the k-ratio into Gosper form. probe
 * then fixes a degree d and solves a linear system for the recurrence coefficients and the
 * certificate polynomial at once. q_zeilberger_search walks the (J, d) schedule, reuses each
 * setup, and returns a candidate only after verify_q_certificate accepts it.
 */
#include "qholonomic/search.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "budget/budget.hpp"
#include "qholonomic/quotients.hpp"

namespace quorvane::qholonomic {

namespace {

using KVec = std::vector<QFrac>;  // a polynomial in K over Q(q, X), lowest power first

// The gcd divides the product exactly, which is why the quotient is dereferenced unchecked; the
// inputs must not both be zero.
ZPoly lcm(const ZPoly& a, const ZPoly& b) {
  ZPoly g = ZPoly::gcd(a, b);
  return *(a * b).divides(g);
}

// f must have a denominator free of K.
KVec kvec(const QFrac& f) {
  KVec out;
  const int64_t deg = f.num.degree(kVarK);
  for (int64_t r = 0; r <= deg; ++r) out.push_back(QFrac::make(f.num.coeff_k(r), f.den));
  return out;
}

// p(q^s·K) as a polynomial up to a K-free power of q.
ZPoly shift_k_poly(const ZPoly& p, int64_t s) {
  int64_t off = 0;
  return p.substitute_shift(kVarK, s, off);
}

// Holds what the key equation zA(K)·x(qK) - B(K/q)·x(K) = Σ a_i·C·p_i needs for one order. When
// `usable` is false the other fields may be unset and must not be read.
struct OrderSetup {
  bool usable = false;
  ZPoly L;
  QFrac zA;         // z·A(K)
  QFrac b_shifted;  // B(K/q)
  ZPoly C;
  std::vector<KVec> rhs;  // C·p_i
};

OrderSetup build_setup(const QTerm& term, const QFrac& rho, uint64_t J) {
  OrderSetup s;
  std::vector<QFrac> ratios;
  for (uint64_t i = 0; i <= J; ++i) ratios.push_back(n_shift_quotient(term, int64_t(i)));
  s.L = ZPoly::constant(1);
  // After this, F(n+i, k) / F(n, k) = p_i / L for each i up to J, so the unknown combination has
  // the single denominator L.
  for (const QFrac& r : ratios) s.L = lcm(s.L, r.den);
  std::vector<ZPoly> p;
  for (const QFrac& r : ratios) {
    auto d = (s.L * r.num).divides(r.den);
    if (!d) return s;
    p.push_back(*d);
  }
  // rho·L(K)/L(qK) = z·A/B·C(qK)/C(K), with z a K-free scalar.
  int64_t off = 0;
  ZPoly lq = s.L.substitute_shift(kVarK, 1, off);  // L(qK) = lq·q^off
  ZPoly A = rho.num * s.L, B = rho.den * lq;
  QFrac z = QFrac::monomial(0, 0, -off);
  ZPoly C = ZPoly::constant(1);
  // H caps the shifts h that are tried, which keeps the loop finite; it is set once from the
  // starting degrees.
  const int64_t H = 16 + std::max<int64_t>(1, A.degree(kVarK) + B.degree(kVarK));
  for (bool changed = true; changed;) {
    changed = false;
    for (int64_t h = 0; h <= H && !changed; ++h) {
      budget_poll();
      int64_t o1 = 0;
      ZPoly bh = B.substitute_shift(kVarK, h, o1);
      // Looks for a factor g(K) of A that also divides B(q^h·K), so g(q^-h·K) divides B. After
      // each hit the scan restarts at h = 0, because A and B have changed.
      ZPoly g = ZPoly::gcd(A, bh);
      if (g.degree(kVarK) < 1) continue;
      int64_t o2 = 0;
      ZPoly gback = g.substitute_shift(kVarK, -h, o2);  // g(q^-h K) = gback·q^o2
      auto a2 = A.divides(g);
      auto b2 = B.divides(gback);
      if (!a2 || !b2) continue;
      A = *a2;
      B = *b2;
      // gback lacks the factor q^o2 that g(q^-h·K) has, so z takes it over to keep the product
      // equal.
      z = z * QFrac::monomial(0, 0, o2);
      // C gains g(K/q)·...·g(K/q^h), and C(qK)/C(K) then telescopes to g(K)/g(q^-h·K), exactly
      // what was removed from A/B. For h = 2 the added factors are g(K/q)·g(K/q²). Powers of q
      // dropped by shift_k_poly cancel in that ratio, and for h = 0 nothing is added.
      for (int64_t i = 1; i <= h; ++i) C = C * shift_k_poly(g, -i);
      changed = true;
    }
  }
  s.zA = z * QFrac::from_poly(A);
  s.b_shifted = QFrac::from_poly(B).shift_k(-1);
  s.C = C;
  for (const ZPoly& pi : p) s.rhs.push_back(kvec(QFrac::from_poly(C * pi)));
  s.usable = true;
  return s;
}

QFrac at(const KVec& v, size_t r) { return r < v.size() ? v[r] : QFrac(); }

// Gauss–Jordan over Q(q, X); absent when the system has no solution.
std::optional<std::vector<QFrac>> solve(std::vector<std::vector<QFrac>> m, std::vector<QFrac> rhs, size_t cols) {
  const size_t rows = m.size();
  size_t pr = 0;
  std::vector<size_t> pivot_col(rows, cols);
  for (size_t c = 0; c < cols && pr < rows; ++c) {
    // Arithmetic is exact, so any nonzero entry serves as pivot; a column without one is left
    // free.
    size_t p = pr;
    while (p < rows && m[p][c].is_zero()) ++p;
    if (p == rows) continue;
    std::swap(m[p], m[pr]);
    std::swap(rhs[p], rhs[pr]);
    const QFrac inv = *m[pr][c].inv();
    for (size_t j = c; j < cols; ++j) m[pr][j] = m[pr][j] * inv;
    rhs[pr] = rhs[pr] * inv;
    for (size_t r = 0; r < rows; ++r) {
      if (r == pr || m[r][c].is_zero()) continue;
      budget_poll();
      // Must be a copy: the loop below overwrites m[r][c] at its first step and still needs the
      // old value.
      const QFrac f = m[r][c];
      for (size_t j = c; j < cols; ++j)
        if (!m[pr][j].is_zero()) m[r][j] = m[r][j] - f * m[pr][j];
      rhs[r] = rhs[r] - f * rhs[pr];
    }
    pivot_col[pr] = c;
    ++pr;
  }
  // These rows have become all zero on the left, so a nonzero right side means the system
  // contradicts itself.
  for (size_t r = pr; r < rows; ++r)
    if (!rhs[r].is_zero()) return std::nullopt;
  std::vector<QFrac> x(cols);
  for (size_t r = 0; r < pr; ++r) x[pivot_col[r]] = rhs[r];  // free columns stay 0
  return x;
}

// Tries x(K) of degree at most d with the leading coefficient a_J fixed to 1, which makes the
// system linear and inhomogeneous. Row r compares the coefficients of K^r. For J = 2 and d = 3 the
// columns are x_0..x_3 followed by a_0 and a_1, six in all.
std::optional<QSearchResult> probe(const OrderSetup& s, uint64_t J, uint64_t d) {
  std::vector<KVec> cols;
  for (uint64_t j = 0; j <= d; ++j) {
    // x(qK) turns K^j into q^j·K^j, while x(K) keeps K^j; together they give the column of x_j.
    const QFrac kj = QFrac::monomial(0, int64_t(j), 0), qkj = QFrac::monomial(0, int64_t(j), int64_t(j));
    cols.push_back(kvec(s.zA * qkj - s.b_shifted * kj));
  }
  size_t D = 0;
  for (const KVec& c : cols) D = std::max(D, c.size());
  for (const KVec& c : s.rhs) D = std::max(D, c.size());
  D = std::max<size_t>(D, 1);
  const size_t ncols = size_t(d) + 1 + size_t(J);
  std::vector<std::vector<QFrac>> m(D, std::vector<QFrac>(ncols));
  std::vector<QFrac> rhs(D);
  for (size_t r = 0; r < D; ++r) {
    for (size_t j = 0; j <= d; ++j) m[r][j] = at(cols[j], r);
    for (size_t i = 0; i < J; ++i) m[r][d + 1 + i] = at(s.rhs[i], r).neg();
    rhs[r] = at(s.rhs[J], r);
  }
  auto x = solve(std::move(m), std::move(rhs), ncols);
  if (!x) return std::nullopt;
  QFrac xk;
  for (size_t j = 0; j <= d; ++j) xk = xk + (*x)[j] * QFrac::monomial(0, int64_t(j), 0);
  // R = B(K/q)·x(K) / (C·L) undoes the substitution that led to the key equation.
  auto R = (s.b_shifted * xk).div(QFrac::from_poly(s.C * s.L));
  if (!R) return std::nullopt;
  std::vector<QFrac> a;
  for (size_t i = 0; i < J; ++i) a.push_back((*x)[d + 1 + i]);
  a.push_back(QFrac::integer(1));
  // Clear the denominators of the a_i and remove their common content.
  ZPoly M = ZPoly::constant(1);
  for (const QFrac& ai : a)
    if (!ai.is_zero()) M = lcm(M, ai.den);
  std::vector<ZPoly> polys;
  ZPoly content;
  for (const QFrac& ai : a) {
    ZPoly p = ai.is_zero() ? ZPoly() : *(ai.num * M).divides(ai.den);
    content = ZPoly::gcd(content, p);
    polys.push_back(std::move(p));
  }
  if (polys.back().is_zero()) return std::nullopt;
  for (ZPoly& p : polys)
    if (!p.is_zero()) p = *p.divides(content);
  QSearchResult res;
  // The coefficients were scaled by M / content, and the identity is linear in them and R, so R
  // needs the same factor or verification would fail.
  res.certificate = *R * *QFrac::from_poly(M).div(QFrac::from_poly(content));
  res.coeffs = std::move(polys);
  res.order = J;
  return res;
}

// Minimal mode exhausts every degree of an order before the next one. Otherwise pairs are ordered
// by cost 3·(J - 1) + d, so the walk runs (1,0), (1,1), (1,2), (1,3), (2,0), (1,4), (2,1). The
// test c >= 3·(J - 1) comes first to stop the unsigned subtraction from wrapping.
std::vector<std::pair<uint64_t, uint64_t>> schedule(uint64_t max_order, uint64_t max_degree, bool minimal) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  if (minimal) {
    for (uint64_t J = 1; J <= max_order; ++J)
      for (uint64_t d = 0; d <= max_degree; ++d) out.emplace_back(J, d);
    return out;
  }
  for (uint64_t c = 0; c <= 3 * max_order + max_degree - 3; ++c)
    for (uint64_t J = 1; J <= max_order; ++J)
      if (c >= 3 * (J - 1) && c - 3 * (J - 1) <= max_degree) out.emplace_back(J, c - 3 * (J - 1));
  return out;
}

}  // namespace

// Divides the telescoping identity by F(n, k) and compares both sides as exact fractions. The
// quotients are recomputed from the term, so the check does not lean on the setup or the solver.
bool verify_q_certificate(const QTerm& term, const std::vector<ZPoly>& coeffs, const QFrac& certificate) {
  const QFrac rho = k_shift_quotient(term);
  QFrac S;
  for (size_t i = 0; i < coeffs.size(); ++i)
    S = S + QFrac::from_poly(coeffs[i]) * n_shift_quotient(term, int64_t(i));
  const QFrac T = certificate.shift_k(1) * rho - certificate;
  return (S - T).is_zero();
}

QSearchResult q_zeilberger_search(const QTerm& term, const QZeilbergerOptions& opts) {
  if (opts.max_order == 0 || opts.max_degree == 0) invalid_input("max_order and max_degree must both be at least 1");
  const uint64_t max_order = std::min(opts.max_order, kMaxOrderCap);
  const uint64_t max_degree = std::min(opts.max_degree, kMaxDegreeCap);
  const QFrac rho = k_shift_quotient(term);
  std::vector<uint64_t> counters(max_order + 1, 0);
  std::vector<OrderSetup> setups;
  for (auto [J, d] : schedule(max_order, max_degree, opts.minimal)) {
    // Setups are built on demand, since each needs J + 1 shift quotients; both schedules first
    // reach the orders in ascending sequence.
    budget_poll();
    ++counters[J];
    while (setups.size() < J) setups.push_back(build_setup(term, rho, setups.size() + 1));
    const OrderSetup& s = setups[J - 1];
    if (!s.usable) continue;
    auto res = probe(s, J, d);
    if (!res || !verify_q_certificate(term, res->coeffs, res->certificate)) continue;
    for (uint64_t c : counters) res->probes += c;
    res->order_is_minimal = true;
    // Minimality is claimed only if each lower order was tried at all max_degree + 1 degrees, so
    // it holds relative to that degree bound. With max_degree = 6, a hit at (2, 0) in cost order
    // comes after 4 probes of order 1, not 7, and clears the flag.
    for (uint64_t i = 1; i < J; ++i)
      if (counters[i] != max_degree + 1) res->order_is_minimal = false;
    return std::move(*res);
  }
  fail(QHolonomicError::Kind::SearchExhausted, "no verified q-recurrence of order <= " + std::to_string(max_order) +
                                                   " with certificate degree <= " + std::to_string(max_degree) +
                                                   " in q^k was found");
}

}  // namespace quorvane::qholonomic

/*
 * Does arithmetic on dense polynomials whose coefficients are number field elements, themselves
 * rational polynomials, so zero has to be recognised on both levels. An empty list is the zero
 * polynomial, and leading coefficients are read only after trimming. Division is the base of the
 * remainder, the exact quotient and the extended gcd, and the gcd in turn gives modular inverses.
 * These routines need inverses in the field, so they return a KResult whose error is either an
 * undecided stop or a budget stop, and callers pass it on unchanged. An oversized product or power
 * is fatal instead.
 */
#include "integrate/field/number_field.hpp"

namespace quorvane {

namespace {

bool elem_zero(const KElem& e) { return qpoly_is_zero(e); }

// A KStop without a budget error means that no answer was found, as opposed to the work being cut
// short.
std::unexpected<KStop> undecided() { return std::unexpected(KStop{}); }

// One poll: the cancel flag, then a charge to the thread's budget.
std::optional<KStop> poll() {
  if (auto ok = budget_tick(); !ok) return KStop{ok.error()};
  return std::nullopt;
}

// An inverse in k: its priced library call may stop, and the stop is
// reported as these routines report theirs, a budget error value.
KResult<KElem> inverse(const NumberField& k, const KElem& e) {
  try {
    auto r = k.inv(e);
    // A missing inverse becomes an undecided result here, where the generic fpoly_divrem treats it
    // as fatal.
    if (!r) return undecided();
    return std::move(*r);
  } catch (const BudgetExhausted& stop) {
    return std::unexpected(KStop{stop.error});
  }
}

}  // namespace

bool qpoly_slice_is_zero(const mpq_class* first, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (sgn(first[i]) != 0) return false;
  return true;
}

bool qpoly_is_zero(const QPoly& a) { return qpoly_slice_is_zero(a.data(), a.size()); }

KPoly kpoly_trim(KPoly p) {
  while (!p.empty() && elem_zero(p.back())) p.pop_back();
  return p;
}

int64_t kpoly_degree(const KPoly& p) {
  // Counts down past zero coefficients without copying the list; the zero polynomial ends at n = 0
  // and so has degree −1.
  int64_t n = int64_t(p.size());
  while (n > 0 && elem_zero(p[size_t(n - 1)])) --n;
  return n - 1;
}

bool kpoly_eq(const KPoly& a, const KPoly& b) {
  const KPoly ta = kpoly_trim(a), tb = kpoly_trim(b);
  if (ta.size() != tb.size()) return false;
  for (size_t i = 0; i < ta.size(); ++i)
    if (qpoly_trimmed(ta[i]) != qpoly_trimmed(tb[i])) return false;
  return true;
}

KPoly NumberField::poly_add(const KPoly& a, const KPoly& b) const {
  // The new coefficients are empty elements, that is zero, so the shorter operand needs no
  // padding.
  KPoly r(std::max(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i) r[i] = add(r[i], a[i]);
  for (size_t i = 0; i < b.size(); ++i) r[i] = add(r[i], b[i]);
  return kpoly_trim(std::move(r));
}

KPoly NumberField::poly_sub(const KPoly& a, const KPoly& b) const {
  KPoly r(std::max(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i) r[i] = add(r[i], a[i]);
  for (size_t i = 0; i < b.size(); ++i) r[i] = sub(r[i], b[i]);
  return kpoly_trim(std::move(r));
}

KPoly NumberField::poly_mul(const KPoly& a, const KPoly& b) const {
  const KPoly ta = kpoly_trim(a), tb = kpoly_trim(b);
  if (ta.empty() || tb.empty()) return {};
  if (uint64_t(ta.size()) + tb.size() - 1 > kMaxDenseLength) fatal("KPoly product beyond the dense size limit");
  KPoly r(ta.size() + tb.size() - 1);
  for (size_t i = 0; i < ta.size(); ++i) {
    if (elem_zero(ta[i])) continue;
    // A sum has no higher degree than its operands, so plain polynomial addition of the products
    // is enough and no reduction follows it.
    for (size_t j = 0; j < tb.size(); ++j) r[i + j] = quorvane::qpoly_add(r[i + j], mul(ta[i], tb[j]));
  }
  return kpoly_trim(std::move(r));
}

KPoly NumberField::poly_scale(const KPoly& p, const KElem& c) const {
  if (elem_zero(c)) return {};
  KPoly r;
  r.reserve(p.size());
  for (const auto& e : p) r.push_back(mul(e, c));
  return kpoly_trim(std::move(r));
}

KPoly NumberField::poly_derivative(const KPoly& p) const {
  if (p.size() <= 1) return {};
  KPoly r(p.size() - 1);
  // The coefficient of x^(i+1) is multiplied by i + 1 and moves down one place: [5, 3, 2] gives
  // [3, 4].
  for (size_t i = 0; i + 1 < p.size(); ++i) r[i] = reduce(fpoly_scale_q(p[i + 1], mpq_class(mpz_class(i + 1))));
  return kpoly_trim(std::move(r));
}

KPoly NumberField::poly_pow(const KPoly& p, uint64_t e) const {
  KPoly result{from_int(1)};
  KPoly base = kpoly_trim(p);
  // Tested before the empty base, so the zero polynomial to the power 0 is 1; it also keeps e
  // nonzero for the division below.
  if (e == 0) return result;
  if (base.empty()) return {};
  const uint64_t d = base.size() - 1;
  // Requires d·e + 1 ≤ kMaxDenseLength, written as a division so that d·e cannot overflow.
  if (d > 0 && d > (kMaxDenseLength - 1) / e) fatal("KPoly power beyond the dense size limit");
  while (true) {
    if (e & 1u) result = poly_mul(result, base);
    e >>= 1;
    // Leaves before a last squaring that nothing would use and that could pass the size limit
    // although the result fits. For e = 5 the bases are p, p², p⁴, the result goes from p to p⁵,
    // and p⁸ is never formed.
    if (e == 0) break;
    base = poly_mul(base, base);
  }
  return result;
}

KResult<std::pair<KPoly, KPoly>> NumberField::poly_divrem(const KPoly& a, const KPoly& b) const {
  const KPoly tb = kpoly_trim(b);
  if (tb.empty()) return undecided();
  const size_t db = tb.size() - 1;
  auto lc_inv = inverse(*this, tb[db]);
  if (!lc_inv) return std::unexpected(lc_inv.error());
  KPoly r = kpoly_trim(a);
  if (r.size() < tb.size()) return std::pair{KPoly{}, std::move(r)};
  KPoly q(r.size() - db);
  // For (x² − 1)/(x − 1), r = [−1, 0, 1] gives c = 1 at s = 1 and leaves [−1, 1]; then c = 1 at s
  // = 0 leaves nothing, so q = [1, 1]. The trim can drop several terms at once, and the skipped
  // entries of q stay zero.
  while (true) {
    if (auto stop = poll()) return std::unexpected(*stop);
    if (r.size() < tb.size()) break;
    const size_t s = r.size() - 1 - db;
    KElem c = mul(r.back(), *lc_inv);
    // Stops short of the leading term, which the pop removes, so r gets shorter on each pass and
    // the loop ends.
    for (size_t k = 0; k < db; ++k) r[s + k] = sub(r[s + k], mul(c, tb[k]));
    r.pop_back();  // the leading term cancels exactly
    q[s] = std::move(c);
    r = kpoly_trim(std::move(r));
    if (r.empty()) break;
  }
  return std::pair{kpoly_trim(std::move(q)), std::move(r)};
}

KResult<KPoly> NumberField::poly_rem(const KPoly& a, const KPoly& b) const {
  auto qr = poly_divrem(a, b);
  if (!qr) return std::unexpected(qr.error());
  return std::move(qr->second);
}

KResult<KPoly> NumberField::poly_exact_div(const KPoly& a, const KPoly& b) const {
  auto qr = poly_divrem(a, b);
  if (!qr) return std::unexpected(qr.error());
  // A nonzero remainder means that b does not divide a, and is reported as undecided rather than
  // returning a truncated quotient.
  if (!qr->second.empty()) return undecided();
  return std::move(qr->first);
}

KResult<KPoly> NumberField::poly_monic(const KPoly& p) const {
  KPoly t = kpoly_trim(p);
  // Zero has no leading coefficient to invert and is returned as it is.
  if (t.empty()) return t;
  auto l = inverse(*this, t.back());
  if (!l) return std::unexpected(l.error());
  return poly_scale(t, *l);
}

KResult<std::tuple<KPoly, KPoly, KPoly>> NumberField::poly_ext_gcd(const KPoly& a, const KPoly& b) const {
  // Each remainder is made monic together with its cofactors: its coefficients
  // stay those of the monic subresultant, where an unscaled remainder carries
  // the leading coefficients of every step before it, and each of its
  // inverses in K grows with them.
  auto make_monic = [&](KPoly& r, KPoly& s, KPoly& u) -> std::optional<KStop> {
    if (r.empty()) return std::nullopt;
    auto l = inverse(*this, r.back());
    if (!l) return l.error();
    r = poly_scale(r, *l);
    s = poly_scale(s, *l);
    u = poly_scale(u, *l);
    return std::nullopt;
  };
  KPoly r0 = kpoly_trim(a), r1 = kpoly_trim(b);
  // Throughout, r0 = s0·a + u0·b and r1 = s1·a + u1·b. Scaling a remainder together with both its
  // cofactors keeps these equations true, so at the end s0 and u0 belong to the monic gcd r0.
  KPoly s0{from_int(1)}, s1, u0, u1{from_int(1)};
  if (auto stop = make_monic(r0, s0, u0)) return std::unexpected(*stop);
  if (auto stop = make_monic(r1, s1, u1)) return std::unexpected(*stop);
  while (!r1.empty()) {
    auto qr = poly_divrem(r0, r1);
    if (!qr) return std::unexpected(qr.error());
    KPoly s2 = poly_sub(s0, poly_mul(qr->first, s1)), u2 = poly_sub(u0, poly_mul(qr->first, u1));
    if (auto stop = make_monic(qr->second, s2, u2)) return std::unexpected(*stop);
    r0 = std::exchange(r1, std::move(qr->second));
    s0 = std::exchange(s1, std::move(s2));
    u0 = std::exchange(u1, std::move(u2));
  }
  return std::tuple{std::move(r0), std::move(s0), std::move(u0)};
}

KResult<KPoly> NumberField::poly_inv_mod(const KPoly& a, const KPoly& b) const {
  auto egs = poly_ext_gcd(a, b);
  if (!egs) return std::unexpected(egs.error());
  auto& [g, s, u] = *egs;
  // Rejects a common factor of positive degree as well as the empty gcd of two zero polynomials.
  if (g.size() != 1) return undecided();
  auto g0 = inverse(*this, g[0]);
  if (!g0) return std::unexpected(g0.error());
  // Since s·a + u·b = g, s/g[0] times a is 1 modulo b; the remainder brings its degree below that
  // of b.
  return poly_rem(poly_scale(s, *g0), b);
}

KPoly NumberField::poly_integrate(const KPoly& p) const {
  KPoly t = kpoly_trim(p);
  if (t.empty()) return {};
  KPoly r;
  r.reserve(t.size() + 1);
  // The empty element is the zero constant term, so [1, 4] integrates to [0, 1, 2].
  r.push_back({});
  for (size_t i = 1; i <= t.size(); ++i) r.push_back(reduce(fpoly_scale_q(t[i - 1], mpq_class(1, mpz_class(i)))));
  return kpoly_trim(std::move(r));
}

KElem NumberField::poly_eval(const KPoly& p, const KElem& c) const {
  KElem acc;
  // Horner's rule from the top coefficient: [1, 2, 3] is evaluated as (3c + 2)c + 1, and an empty
  // p gives zero.
  for (size_t i = p.size(); i-- > 0;) acc = add(mul(acc, c), p[i]);
  return acc;
}

KPoly NumberField::poly_from_qpoly(const QPoly& p) const {
  KPoly r;
  r.reserve(p.size());
  for (const auto& c : p) r.push_back(from_rational(c));
  return r;
}

KPoly NumberField::poly_a_minus_t_b(const QPoly& a, const QPoly& b, size_t count) const {
  KPoly r;
  r.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    mpq_class ai = i < a.size() ? a[i] : mpq_class(0);
    mpq_class bi = i < b.size() ? b[i] : mpq_class(0);
    // The pair [a_i, −b_i] is the element a_i − b_i·t. Lists shorter than count are padded with
    // zeros, entries past count are ignored, and the result is untrimmed, with exactly count
    // coefficients.
    r.push_back(reduce(QPoly{ai, -bi}));
  }
  return r;
}

QPoly NumberField::poly_trace(const KPoly& p) const {
  // The power sums do not depend on the coefficient, so they are computed once for the whole
  // polynomial.
  const std::vector<mpq_class> sums = power_sums(m.size() - 1);
  QPoly r;
  r.reserve(p.size());
  for (const auto& c : p) r.push_back(trace_with(sums, c));
  // A nonzero element can have trace zero, as √2 does over the rationals, so the degree may drop
  // and the result is trimmed.
  return qpoly_trimmed(std::move(r));
}

}  // namespace quorvane

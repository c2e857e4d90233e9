/*
 * Grows a sample point one coordinate at a time and decides polynomial signs at it exactly. All
 * coordinates are stored as polynomials in a single algebraic number γ, so arithmetic on them
 * happens in one field. To lift, specialize leaves a polynomial in the next variable, root_carrier
 * turns that into an integer polynomial whose roots include the wanted ones, and with_root appends
 * a chosen root, going through primitive when γ has to be replaced. sign_at_root narrows γ's
 * interval in the caller's object as it works.
 */
#include "real/sample_point.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "budget/budget_step.hpp"
#include "poly/unipoly.hpp"

namespace quorvane::real {

namespace {

// Zero in the field is the empty QPoly, so after this size() - 1 is the true degree. Coefficients
// must already be reduced modulo γ's polynomial, or a hidden zero would stay on top.
NfPoly trimmed(NfPoly p) {
  while (!p.empty() && p.back().empty()) p.pop_back();
  return p;
}

int fmpz_sign(const FmpzPoly& f, const mpq_class& x) { return sgn(eval_denominator_cleared(f, x)); }

// Enclosure of p(t, y) for t in γ's interval and y in [ylo, yhi].
std::pair<mpq_class, mpq_class> box_range(const NfPoly& p, const RealAlg& a, const mpq_class& ylo,
                                          const mpq_class& yhi) {
  mpq_class lo = 0, hi = 0;
  for (size_t j = p.size(); j-- > 0;) {
    // The signs are unknown, so all four endpoint products are needed: [-1, 2] times [3, 4] gives
    // -3, -4, 6, 8, hence [-4, 8].
    mpq_class c[4] = {lo * ylo, lo * yhi, hi * ylo, hi * yhi};
    mpq_class l = c[0], h = c[0];
    for (const auto& v : c) {
      if (v < l) l = v;
      if (v > h) h = v;
    }
    auto [cl, ch] = qpoly_range(p[j], a.lo, a.hi);
    lo = l + cl;
    hi = h + ch;
  }
  return {lo, hi};
}

TermMap term_map_of(const FmpzPoly& f) {
  TermMap m;
  const auto c = f.coefficients();
  // Exponent vectors carry no trailing zeros, so the constant term's key is the empty vector.
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i] != 0) m.emplace(i == 0 ? ExpVec{} : ExpVec{uint32_t(i)}, c[i]);
  return m;
}

// The slot-1 polynomial of a two-slot resultant.
FmpzPoly second_slot(const FmpzMpoly& r) {
  std::map<uint32_t, mpz_class> dm;
  for (const auto& [e, c] : from_fmpz_mpoly(r)) dm[e.size() > 1 ? e[1] : 0] += c;
  return FmpzPoly::from_degree_map(dm);
}

// p(h) in Q(γ) for p over Q and h in Q(γ).
QPoly compose(const QPoly& p, const QPoly& h, const RealAlg& g) {
  QPoly acc;
  // Horner's scheme, reduced at each step so that intermediate degrees stay bounded by the
  // field's.
  for (size_t i = p.size(); i-- > 0;) acc = nf_reduce(qpoly_add(nf_mul(acc, h, g), QPoly{p[i]}), g);
  return acc;
}

mpz_class binomial(uint64_t n, uint64_t k) {
  mpz_class r;
  mpz_bin_uiui(r.get_mpz_t(), n, k);
  return r;
}

// Q(γ, β) = Q(β + c·γ) when c is good: the new point, or absent for a bad c.
CadResult<std::optional<SamplePoint>> primitive(const SamplePoint& point, RealAlg b, int c) {
  const FmpzPoly mg = qpoly_to_fmpz_poly(point.gamma.m), mb = qpoly_to_fmpz_poly(b.m);
  // mb(s − c·t) over the slots (t, s).
  TermMap shifted;
  const auto bc = mb.coefficients();
  for (size_t i = 0; i < bc.size(); ++i) {
    if (bc[i] == 0) continue;
    for (size_t j = 0; j <= i; ++j) {
      mpz_class v = bc[i] * binomial(i, j);
      mpz_class cj;
      mpz_pow_ui(cj.get_mpz_t(), mpz_class(-c).get_mpz_t(), j);
      v *= cj;
      // The term C(i,j)·(−c)^j·t^j·s^(i−j) of (s − c·t)^i. With mb = s² − 2 and c = 1 the loops
      // build s² − 2ts + t² − 2.
      ExpVec e{uint32_t(j), uint32_t(i - j)};
      while (!e.empty() && e.back() == 0) e.pop_back();
      shifted[e] += v;
    }
  }
  std::erase_if(shifted, [](const auto& t) { return t.second == 0; });
  budget_step_or_throw();
  auto ctx = flint_context(2);
  // Eliminating t leaves a polynomial in s whose roots are the sums β′ + c·γ′ over all roots of mb
  // and mg. For t² − 2, s² − 3 and c = 1 it is s⁴ − 10s² + 1.
  auto r = FmpzMpoly::resultant(*to_fmpz_mpoly(term_map_of(mg), ctx), *to_fmpz_mpoly(shifted, ctx), 0);
  budget_step_or_throw();
  if (!r) return std::unexpected(cad_refusal("the resultant computation failed"));
  const FmpzPoly R = second_slot(*r);
  // A repeated root means two different pairs give the same sum, so the sum cannot tell them
  // apart. For γ = β = √2 and c = 1 the sum 0 occurs twice; the absent result makes with_root try
  // the next c.
  if (R.degree() < 1 || FmpzPoly::gcd(R, R.derivative()).degree() > 0) return std::optional<SamplePoint>{};
  auto iso = isolate_real_roots(UniPoly(R.clone(), ExprId{}));
  if (!iso) return std::unexpected(cad_real_root(iso.error()));
  const QPoly rq = qpoly_trimmed(R.coeffs_as_rationals(0, R.length()));
  std::vector<RealAlg> roots;
  for (const RootInterval& iv : *iso) {
    const RootInterval clean = clean_interval(R, iv);
    roots.push_back(RealAlg{rq, clean.lo, clean.hi});
  }
  // The root of R that is β + c·γ: the only one whose interval meets β + c·γ's.
  RealAlg g = point.gamma;
  std::optional<size_t> found;
  for (int step = 0; !found; ++step) {
    if (step == kMaxBisections) throw SignUndecided{};
    budget_poll();
    // A negative c swaps γ's endpoints: b in [5, 6], γ in [1, 2] and c = −2 give [1, 4].
    const mpq_class lo = b.lo + (c > 0 ? c * g.lo : c * g.hi), hi = b.hi + (c > 0 ? c * g.hi : c * g.lo);
    std::vector<size_t> meet;
    for (size_t i = 0; i < roots.size(); ++i)
      if (roots[i].lo <= hi && roots[i].hi >= lo) meet.push_back(i);
    if (meet.size() == 1) {
      found = meet[0];
      break;
    }
    // Several candidates still overlap, so the sum's inputs and those candidates are narrowed
    // together until one is left.
    bisect(g);
    bisect(b);
    for (size_t i : meet) bisect(roots[i]);
  }
  auto factors = factor(R, &budget_step_or_throw);
  if (!factors) fatal("with_root: a non-zero resultant has no factorisation");
  const RealAlg gp = algebraic_root(*factors, RootInterval{roots[*found].lo, roots[*found].hi});
  if (qpoly_degree(gp.m) > kMaxFieldDegree)
    return std::unexpected(cad_refusal("a sample point's field degree exceeds the cap of 64"));
  // γ = h(γ′): the common root in t of mγ(t) and mb(γ′ − c·t) over Q(γ′).
  NfPoly ag;
  for (const mpq_class& v : point.gamma.m) ag.push_back(qpoly_trimmed(QPoly{v}));
  NfPoly bg(b.m.size());
  for (size_t i = 0; i < b.m.size(); ++i) {
    if (b.m[i] == 0) continue;
    for (size_t j = 0; j <= i; ++j) {
      mpq_class v = b.m[i] * binomial(i, j);
      mpz_class cj;
      mpz_pow_ui(cj.get_mpz_t(), mpz_class(-c).get_mpz_t(), j);
      v *= cj;
      QPoly mono(i - j + 1);
      mono[i - j] = v;
      // Here bg[j] is the coefficient of t^j, itself a polynomial in γ′, from expanding (γ′ −
      // c·t)^i.
      bg[j] = qpoly_add(bg[j], mono);
    }
  }
  for (QPoly& q : bg) q = nf_reduce(q, gp);
  const NfPoly G = nf_gcd(trimmed(ag), trimmed(bg), gp);
  // A linear gcd G[0] + G[1]·t has the single root t = −G[0]/G[1], which is γ written in γ′. With
  // a higher degree γ is not singled out, so this c is given up.
  if (G.size() != 2) return std::optional<SamplePoint>{};
  const QPoly h = nf_mul(qpoly_scale(G[0], -1), nf_inv(G[1], gp), gp);
  // QPoly{0, 1} is γ′ itself, so this is β = γ′ − c·γ.
  const QPoly beta = nf_reduce(qpoly_sub(QPoly{0, 1}, qpoly_scale(h, c)), gp);
  if (!compose(point.gamma.m, h, gp).empty() || !compose(b.m, beta, gp).empty())
    fatal("with_root: the primitive element does not reproduce the coordinates");
  SamplePoint out{gp, {}};
  // The old coordinates are polynomials in the old γ and mean nothing over γ′ until h is
  // substituted.
  for (const QPoly& a : point.coords) out.coords.push_back(compose(a, h, gp));
  out.coords.push_back(beta);
  return std::optional<SamplePoint>{std::move(out)};
}

}  // namespace

// Substitutes the k known coordinates for variables 0 to k−1; entry j of the result is the
// coefficient of the j-th power of variable k. Powers of each coordinate are cached, since terms
// share them. Reduction comes before trimming, so a leading coefficient that vanishes at the point
// lowers the degree: x·y² + y at x = 0 becomes y.
NfPoly specialize(const MultiPoly& p, const SamplePoint& point) {
  const size_t k = point.coords.size();
  std::vector<std::vector<QPoly>> powers(k);
  auto power = [&](size_t i, uint32_t e) -> const QPoly& {
    auto& list = powers[i];
    if (list.empty()) list.push_back(QPoly{1});
    while (list.size() <= e) list.push_back(nf_mul(list.back(), point.coords[i], point.gamma));
    return list[e];
  };
  NfPoly out;
  for (const auto& [e, c] : p.terms()) {
    budget_poll();
    if (e.size() > k + 1) fatal("specialize: the polynomial uses a variable beyond the next level");
    QPoly term{mpq_class(c)};
    for (size_t i = 0; i < e.size() && i < k; ++i)
      if (e[i] != 0) term = nf_mul(term, power(i, e[i]), point.gamma);
    const size_t j = e.size() > k ? e[k] : 0;
    if (out.size() <= j) out.resize(j + 1);
    out[j] = qpoly_add(out[j], term);
  }
  for (QPoly& q : out) q = nf_reduce(q, point.gamma);
  return trimmed(std::move(out));
}

int sign_at_point(const MultiPoly& p, SamplePoint& point) {
  const NfPoly v = specialize(p, point);
  if (v.empty()) return 0;
  if (v.size() > 1) fatal("sign_at_point: the polynomial uses an unassigned variable");
  return sign_at(point.gamma, v[0]);
}

// Takes the norm of p: the resultant with γ's polynomial removes γ and leaves integer
// coefficients. The result may have extra roots from the conjugates of γ, as y − √2 yields y² − 2,
// which also has −√2. Absent means there is no non-constant carrier.
CadResult<std::optional<FmpzPoly>> root_carrier(const NfPoly& p, const RealAlg& gamma) {
  if (p.size() < 2) return std::optional<FmpzPoly>{};
  const int64_t dm = qpoly_degree(gamma.m);
  if (dm <= 1) {
    QPoly q;
    // With γ rational, a reduced element is just its constant term.
    for (const QPoly& c : p) q.push_back(c.empty() ? mpq_class(0) : c[0]);
    return std::optional<FmpzPoly>{qpoly_to_fmpz_poly(q)};
  }
  if (int64_t(p.size() - 1) * dm > kMaxCarrierDegree)
    return std::unexpected(cad_refusal("a lifting polynomial's degree exceeds the cap of 192"));
  // Scaling by the common denominator makes the coefficients integers without moving any root.
  mpz_class l = 1;
  for (const QPoly& c : p)
    for (const mpq_class& v : c)
      if (v != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), v.get_den_mpz_t());
  TermMap t;
  for (size_t j = 0; j < p.size(); ++j)
    for (size_t i = 0; i < p[j].size(); ++i) {
      if (p[j][i] == 0) continue;
      ExpVec e{uint32_t(i), uint32_t(j)};
      while (!e.empty() && e.back() == 0) e.pop_back();
      t.emplace(std::move(e), mpz_class(l / p[j][i].get_den()) * p[j][i].get_num());
    }
  budget_step_or_throw();
  auto ctx = flint_context(2);
  auto r = FmpzMpoly::resultant(*to_fmpz_mpoly(term_map_of(qpoly_to_fmpz_poly(gamma.m)), ctx),
                                *to_fmpz_mpoly(t, ctx), 0);
  budget_step_or_throw();
  if (!r) return std::unexpected(cad_refusal("the resultant computation failed"));
  FmpzPoly out = second_slot(*r);
  if (out.degree() < 1) return std::optional<FmpzPoly>{};
  return std::optional<FmpzPoly>{std::move(out)};
}

// Sign of p at the root of d isolated by j, which must be one where d changes sign. Zero is
// settled first through a gcd, because shrinking intervals alone could not prove it.
int sign_at_root(const NfPoly& p, RealAlg& gamma, const FmpzPoly& d, RootInterval j) {
  if (j.lo == j.hi) return sign_at(gamma, nf_eval(p, j.lo, gamma));
  if (p.empty()) return 0;
  if (p.size() == 1) return sign_at(gamma, p[0]);
  NfPoly dn;
  for (const mpq_class& c : d.coeffs_as_rationals(0, d.length())) dn.push_back(qpoly_trimmed(QPoly{c}));
  // If p vanishes at that root, so does g. As j holds no other root of d, g then changes sign
  // across j or is zero at an end.
  const NfPoly g = nf_gcd(p, dn, gamma);
  if (g.size() >= 2) {
    const int s1 = sign_at(gamma, nf_eval(g, j.lo, gamma));
    const int s2 = sign_at(gamma, nf_eval(g, j.hi, gamma));
    if (s1 * s2 <= 0) return 0;
  }
  const int dlo = fmpz_sign(d, j.lo);
  for (int i = 0; i < kMaxBisections; ++i) {
    budget_poll();
    // From here p is non-zero at the root, so narrowing both γ and j eventually pushes the range
    // off zero, within the bisection limit.
    auto [lo, hi] = box_range(p, gamma, j.lo, j.hi);
    if (lo > 0) return 1;
    if (hi < 0) return -1;
    bisect(gamma);
    const mpq_class mid = (j.lo + j.hi) / 2;
    const int sm = fmpz_sign(d, mid);
    if (sm == 0) return sign_at(gamma, nf_eval(p, mid, gamma));
    if (sm == dlo)
      j.lo = mid;
    else
      j.hi = mid;
  }
  throw SignUndecided{};
}

// The field stays the same; trimming stores y = 0 as the empty polynomial.
SamplePoint with_rational(const SamplePoint& point, const mpq_class& y) {
  SamplePoint out = point;
  out.coords.push_back(qpoly_trimmed(QPoly{y}));
  return out;
}

CadResult<SamplePoint> with_root(const SamplePoint& point, const FmpzPoly& d, const RootInterval& j) {
  if (j.lo == j.hi) return with_rational(point, j.lo);
  budget_step_or_throw();
  auto factors = factor(d, &budget_step_or_throw);
  if (!factors) fatal("with_root: a zero carrier");
  const RealAlg b = algebraic_root(*factors, j);
  // A linear minimal polynomial means a rational root: 2y − 3 gives 3/2, and the field need not
  // grow.
  if (qpoly_degree(b.m) <= 1) return with_rational(point, -b.m[0] / b.m[1]);
  // When γ is rational, the new root can serve as the generator itself, with coordinate {0, 1},
  // and no resultant is needed.
  if (qpoly_degree(point.gamma.m) <= 1) {
    SamplePoint out{b, {}};
    for (const QPoly& a : point.coords) out.coords.push_back(nf_reduce(a, b));
    out.coords.push_back(QPoly{0, 1});
    return out;
  }
  // The product of the degrees bounds the joint field's degree, so it is checked before the costly
  // resultant: 8 by 8 passes a cap of 64, 8 by 9 does not.
  if (qpoly_degree(point.gamma.m) * qpoly_degree(b.m) > kMaxFieldDegree)
    return std::unexpected(cad_refusal("a sample point's field degree exceeds the cap of 64"));
  // Each try starts from the unrefined point and b, since primitive works on copies; an error ends
  // the search, an absent result moves on.
  for (int c : {1, -1, 2, -2, 3, -3, 5, -5}) {
    auto p = primitive(point, b, c);
    if (!p) return std::unexpected(p.error());
    if (*p) return std::move(**p);
  }
  return std::unexpected(cad_refusal("no primitive element was found for a sample point"));
}

}  // namespace quorvane::real

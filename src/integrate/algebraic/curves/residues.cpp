#include "integrate/algebraic/curves/residues.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/hermite.hpp"
#include "integrate/algebraic/curves/laurent.hpp"
#include "integrate/algebraic/curves/limits.hpp"
#include "integrate/field/fpoly.hpp"
#include "integrate/field/number_field.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

namespace {

IntegrationError refuse(std::string why) { return IntegrationError::not_implemented(std::move(why)); }

// b^k for a signed k (b ≠ 0 when k < 0).
mpq_class rational_power(const mpq_class& b, int64_t k) {
  const uint64_t a = k < 0 ? uint64_t(-(k + 1)) + 1 : uint64_t(k);
  mpz_class num, den;
  mpz_pow_ui(num.get_mpz_t(), b.get_num_mpz_t(), a);
  mpz_pow_ui(den.get_mpz_t(), b.get_den_mpz_t(), a);
  mpq_class r = k < 0 ? mpq_class(den, num) : mpq_class(num, den);
  r.canonicalize();
  return r;
}

// The rational ρ with ρ^g = c (c ≠ 0): none, one, or ±r for even g.
std::vector<mpq_class> rational_roots_of(const mpq_class& c, uint64_t g) {
  if (g % 2 == 0 && c < 0) return {};
  mpz_class num = abs(c.get_num()), rn, rd;
  if (mpz_root(rn.get_mpz_t(), num.get_mpz_t(), g) == 0) return {};
  if (mpz_root(rd.get_mpz_t(), c.get_den_mpz_t(), g) == 0) return {};
  mpq_class r(rn, rd);
  r.canonicalize();
  if (g % 2 == 0) return {r, mpq_class(-r)};
  return {c < 0 ? mpq_class(-r) : r};
}

struct Chart {
  bool at_infinity = false;
  mpq_class x0;
};

// P = u^k·R(u) in the chart's coordinate u, and the shape of its places.
struct LocalCurve {
  int64_t k = 0, g = 1, e = 1, kp = 0;
  mpq_class R0;
  LaurentSeries Rnorm;  // R/R(0), exact
};

LocalCurve local_curve(uint64_t n, const QPoly& P, const Chart& chart) {
  const LaurentSeries s = chart.at_infinity ? poly_series_at_infinity(P) : poly_series_at_point(P, chart.x0);
  LocalCurve L;
  L.k = s.begin()->first;
  L.R0 = s.begin()->second;
  for (const auto& [i, c] : s) L.Rnorm.emplace(i - L.k, c / L.R0);
  L.g = std::gcd(int64_t(n), L.k < 0 ? -L.k : L.k);
  L.e = int64_t(n) / L.g;
  L.kp = L.k / L.g;
  return L;
}

// The local parameter of the place of ρ: u = λ·t^e with λ = ρ^α, and the
// leading coefficient w0 = ρ^((α·k' + 1)/e) of y/t^k', α chosen so that the
// exponent is an integer (k' is prime to e).
struct PlaceScale {
  mpq_class lambda, w0;
};

PlaceScale place_scale(const LocalCurve& L, const mpq_class& rho) {
  int64_t alpha = 0;
  while ((alpha * L.kp + 1) % L.e != 0) ++alpha;  // ends below e
  return {rational_power(rho, alpha), rational_power(rho, (alpha * L.kp + 1) / L.e)};
}

// The residue at a place is Σ_j w0^j·part_j; part_j comes from one coefficient
// of c_j(u)·(R/R(0))^(j/n), read at the exponent that the pole order fixes.
std::expected<std::vector<mpq_class>, IntegrationError> residue_parts(uint64_t n, const std::vector<RatFn>& coefficients,
                                                                      const Chart& chart, const LocalCurve& L,
                                                                      const mpq_class& lambda) {
  struct Need {
    size_t j;
    int64_t a, v;
  };
  std::vector<Need> needs;
  for (size_t j = 0; j < coefficients.size(); ++j) {
    if (coefficients[j].is_zero() || int64_t(j) % L.e != 0) continue;
    const int64_t a = (chart.at_infinity ? 1 : -1) - int64_t(j) * L.kp / L.e;
    const int64_t v = *(chart.at_infinity ? ratfn_order_at_infinity(coefficients[j])
                                          : ratfn_order_at_point(coefficients[j], chart.x0));
    if (a < v) continue;  // the term has no coefficient at u^a
    if (a - v >= kMaxSeriesTerms) return std::unexpected(refuse("pole order of the integrand past the series cap"));
    needs.push_back({j, a, v});
  }
  std::vector<mpq_class> parts(coefficients.size(), mpq_class(0));
  for (const Need& nd : needs) {
    budget_poll();
    const RatFn& c = coefficients[nd.j];
    const LaurentSeries C = chart.at_infinity ? ratfn_series_at_infinity(c, nd.a + 1)
                                              : ratfn_series_at_point(c, chart.x0, nd.a + 1);
    const auto S = series_rational_power(L.Rnorm, mpq_class(int64_t(nd.j), int64_t(n)), nd.a + 1 - nd.v);
    const mpq_class g = series_coefficient(series_mul(C, *S, nd.a + 1), nd.a);
    parts[nd.j] = chart.at_infinity ? mpq_class(-L.e * g * rational_power(lambda, nd.a - 1))
                                    : mpq_class(L.e * g * rational_power(lambda, nd.a + 1));
  }
  return parts;
}

// Whether f dx has residue 0 at every place over the chart's point, rational
// or not: the parts for λ = 1 vanish exactly when the series coefficients
// they are read from do, whatever ρ is.
std::expected<bool, IntegrationError> residues_vanish(uint64_t n, const std::vector<RatFn>& coefficients,
                                                      const Chart& chart, const LocalCurve& L) {
  auto parts = residue_parts(n, coefficients, chart, L, mpq_class(1));
  if (!parts) return std::unexpected(parts.error());
  return std::ranges::all_of(*parts, [](const mpq_class& p) { return p == 0; });
}

mpq_class combine(const std::vector<mpq_class>& parts, const mpq_class& w0) {
  mpq_class r = 0, w = 1;
  for (const mpq_class& p : parts) {
    r += p * w;
    w *= w0;
  }
  return r;
}

// The places over one point: the rational ones with nonzero residue, and the
// number of places over it that are not rational.
struct PointPlaces {
  ResidueDivisor places;
  int64_t irrational = 0;
};

std::expected<PointPlaces, IntegrationError> rational_places(uint64_t n, const QPoly& P,
                                                             const std::vector<RatFn>& coefficients,
                                                             const Chart& chart) {
  const LocalCurve L = local_curve(n, P, chart);
  const std::vector<mpq_class> rhos = rational_roots_of(L.R0, uint64_t(L.g));
  PointPlaces out;
  out.irrational = L.g - int64_t(rhos.size());
  for (size_t b = 0; b < rhos.size(); ++b) {
    const PlaceScale s = place_scale(L, rhos[b]);
    auto parts = residue_parts(n, coefficients, chart, L, s.lambda);
    if (!parts) return std::unexpected(parts.error());
    const mpq_class r = combine(*parts, s.w0);
    if (r == 0) continue;
    PlaceResidue p;
    p.y = (L.kp == 0 && !chart.at_infinity) ? s.w0 : mpq_class(0);
    p.x = chart.at_infinity ? mpq_class(0) : chart.x0;
    p.residue = r;
    p.branch = b;
    p.ramification = uint64_t(L.e);
    p.at_infinity = chart.at_infinity;
    out.places.push_back(std::move(p));
  }
  return out;
}

// The lcm of the denominators of the nonzero coefficients.
QPoly denominator_lcm(const std::vector<RatFn>& coefficients) {
  QPoly D = poly_one();
  for (const RatFn& c : coefficients) {
    if (!c.is_zero()) D = qpoly_lcm(D, c.den);
  }
  return D;
}

CertifiedResidueDivisor undecided(std::string why) {
  CertifiedResidueDivisor r;
  r.status = DivisorStatus::Undecided;
  r.undecided_reason = std::move(why);
  return r;
}

bool divides(const QPoly& p, const QPoly& a) { return qpoly_rem(a, p).empty(); }

// y² = P, P squarefree, over the roots of an irreducible p of degree ≥ 2 that
// is a simple pole of the integrand: a ConjugateResidue away from the roots of
// P; nothing where every residue vanishes; Undecided otherwise.
std::expected<std::optional<ConjugateResidue>, std::string> conjugate_pole(const QPoly& P, const QPoly& p,
                                                                          const QPoly& D,
                                                                          const std::vector<RatFn>& coefficients) {
  const RatFn A = coefficients.empty() ? RatFn{} : coefficients[0];
  const RatFn B = coefficients.size() < 2 ? RatFn{} : coefficients[1];
  if (divides(p, P)) {
    // Ramified places: B·y·dx is even in the local parameter there, so only A
    // can leave a residue.
    if (!A.is_zero() && divides(p, A.den)) return std::unexpected("a pole of the rational part over an irrational branch point");
    return std::nullopt;
  }
  if (divides(qpoly_mul(p, p), D)) return std::unexpected("a multiple pole over irrational points");
  const NumberField K{p};
  const auto w = fpoly_inv_mod_q(qpoly_rem(qpoly_derivative(D), p), p);
  if (!w) return std::unexpected("the pole's derivative is not invertible modulo its factor");
  auto part = [&](const RatFn& c) {
    if (c.is_zero()) return KElem{};
    return K.mul(K.reduce(qpoly_mul(c.num, qpoly_quo(D, c.den))), *w);
  };
  ConjugateResidue r{p, part(A), part(B), uint64_t(qpoly_degree(p))};
  if (r.rational_part.empty() && r.radical_part.empty()) return std::nullopt;
  return r;
}

}  // namespace

std::expected<ResidueDivisor, IntegrationError> residue_divisor(uint64_t n, const QPoly& P,
                                                                const std::vector<RatFn>& coefficients) {
  if (auto e = curve_refusal(n, P, coefficients)) return std::unexpected(*e);
  const QPoly Pt = qpoly_trimmed(P);
  std::set<mpq_class> points;
  for (const mpq_class& r : qpoly_rational_roots(denominator_lcm(coefficients))) points.insert(r);
  ResidueDivisor out;
  for (const mpq_class& x0 : points) {
    auto at = rational_places(n, Pt, coefficients, Chart{false, x0});
    if (!at) return std::unexpected(at.error());
    out.insert(out.end(), at->places.begin(), at->places.end());
  }
  auto inf = rational_places(n, Pt, coefficients, Chart{true, 0});
  if (!inf) return std::unexpected(inf.error());
  out.insert(out.end(), inf->places.begin(), inf->places.end());
  return out;
}

std::expected<CertifiedResidueDivisor, IntegrationError> certified_residue_divisor(
    uint64_t n, const QPoly& P, const std::vector<RatFn>& coefficients) {
  if (auto e = curve_refusal(n, P, coefficients)) return std::unexpected(*e);
  const QPoly Pt = qpoly_trimmed(P);
  const bool square_root_curve = n == 2 && qpoly_degree(qpoly_gcd(Pt, qpoly_derivative(Pt))) <= 0;
  const QPoly D = denominator_lcm(coefficients);
  CertifiedResidueDivisor out;
  std::vector<std::pair<mpq_class, ResidueDivisor>> finite;  // sorted by x below
  bool irrational_poles = false, multiple = false;
  for (const auto& [p, degree] : qpoly_factor(D)) {
    budget_poll();
    if (degree >= 2) {
      irrational_poles = true;
      multiple = multiple || divides(qpoly_mul(p, p), D);
      continue;
    }
    const mpq_class x0 = -p[0] / p[1];
    const Chart chart{false, x0};
    auto at = rational_places(n, Pt, coefficients, chart);
    if (!at) return std::unexpected(at.error());
    if (at->irrational > 0) {
      // On y² = P with P(x0) ≠ 0 the two places (x0, ±√P(x0)) have e = 1 and
      // λ = 1: residues part_0 ± part_1·√P(x0). Elsewhere they stay unresolved.
      const LocalCurve L = local_curve(n, Pt, chart);
      if (n != 2 || L.k != 0) {
        auto vanish = residues_vanish(n, coefficients, chart, L);
        if (!vanish) return std::unexpected(vanish.error());
        if (!*vanish) return undecided("places with irrational coordinates over a rational pole");
        finite.emplace_back(x0, std::move(at->places));
        continue;
      }
      auto parts = residue_parts(n, coefficients, chart, L, mpq_class(1));
      if (!parts) return std::unexpected(parts.error());
      parts->resize(2, mpq_class(0));
      if ((*parts)[0] != 0 || (*parts)[1] != 0) {
        out.conjugates.push_back({p, qpoly_trimmed({(*parts)[0]}), qpoly_trimmed({(*parts)[1]}), 1});
      }
    }
    finite.emplace_back(x0, std::move(at->places));
  }
  if (irrational_poles) {
    if (!square_root_curve) return undecided("poles over irrational points of a curve other than y² = P");
    // f = g′ + h with g′ free of residues: the residues of f are those of h,
    // whose poles are simple.
    std::vector<RatFn> simple = coefficients;
    if (multiple) {
      auto split = hermite_reduce_curve(n, Pt, coefficients);
      if (!split) return undecided("multiple poles over irrational points: " + split.error().text);
      simple = std::move(split->h);
    }
    const QPoly Dh = denominator_lcm(simple);
    for (const auto& [p, degree] : qpoly_factor(Dh)) {
      budget_poll();
      if (degree < 2) continue;
      auto c = conjugate_pole(Pt, p, Dh, simple);
      if (!c) return undecided(c.error());
      if (*c) out.conjugates.push_back(std::move(**c));
    }
  }
  std::sort(finite.begin(), finite.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [x0, places] : finite) out.places.insert(out.places.end(), places.begin(), places.end());

  const Chart infinity{true, 0};
  auto inf = rational_places(n, Pt, coefficients, infinity);
  if (!inf) return std::unexpected(inf.error());
  if (inf->irrational > 0 && n != 2) {
    auto vanish = residues_vanish(n, coefficients, infinity, local_curve(n, Pt, infinity));
    if (!vanish) return std::unexpected(vanish.error());
    if (!*vanish) return undecided("places with irrational coordinates at infinity");
  } else if (inf->irrational > 0) {
    // y ≈ ±√lc·x^(m/2): residues part_0 ± part_1·√lc, listed only when rational.
    const LocalCurve L = local_curve(n, Pt, infinity);
    auto parts = residue_parts(n, coefficients, infinity, L, mpq_class(1));
    if (!parts) return std::unexpected(parts.error());
    parts->resize(2, mpq_class(0));
    if ((*parts)[1] != 0) return undecided("residues at infinity in Q(√lc(P)) with lc(P) not a rational square");
    for (uint64_t b = 0; b < 2 && (*parts)[0] != 0; ++b) {
      out.places.push_back({0, 0, (*parts)[0], b, 1, true});
    }
  }
  out.places.insert(out.places.end(), inf->places.begin(), inf->places.end());

  // The residue theorem: the residues over all places sum to zero.
  mpq_class total = 0;
  for (const PlaceResidue& p : out.places) total += p.residue;
  for (const ConjugateResidue& c : out.conjugates) total += 2 * NumberField{c.factor}.trace(c.rational_part);
  if (total != 0) return std::unexpected(refuse("the residues over all places do not sum to zero"));
  out.status = DivisorStatus::Complete;
  return out;
}

}  // namespace quorvane

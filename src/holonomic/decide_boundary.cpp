// Deciding a boundary difference given as a sum of hypergeometric terms in n:
// terms are brought to a canonical form (gamma constants in [0, 1)) and equal
// shapes are added; what does not cancel is evaluated exactly at n = 1..16 and
// written out in a form defined at n = 0 where it can be.
#include <algorithm>

#include "budget/budget.hpp"
#include "holonomic/boundary.hpp"
#include "holonomic/to_expr.hpp"
#include "poly/puiseux.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::holonomic {

namespace {

// One boundary term after canonical(): gammas are sorted by (x, c), no two entries share both, no
// exponent is 0, and c stays in [0, 1) until shift_gammas_off_zero raises some of them to 1.
// same_shape depends on that order.
struct CanonicalTerm {
  std::vector<EndpointGamma> gammas;
  mpq_class base;
  RatUniFrac coefficient;
};

constexpr int64_t kMaxCanonicalShift = 512;
constexpr int kSamples = 16;

// Rounds towards minus infinity, so c - floor_of(c) lies in [0, 1) for negative c too: -3/2 gives
// -2 and leaves 1/2, where truncation would leave -1/2.
mpz_class floor_of(const mpq_class& c) {
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), c.get_num_mpz_t(), c.get_den_mpz_t());
  return r;
}

std::optional<RatUniFrac> power_of(const RatUniFrac& p, int64_t e) {
  if (e == 0) return RatUniFrac::one();
  RatUniFrac b = p;
  if (e < 0) {
    auto inv = RatUniFrac::inv(p);
    if (!inv) return std::nullopt;
    b = std::move(*inv);
    e = -e;
  }
  RatUniFrac acc = RatUniFrac::one();
  for (int64_t i = 0; i < e; ++i) {
    budget_poll();
    acc = RatUniFrac::mul(acc, b);
  }
  return acc;
}

// Moves the integer part m of each gamma constant into the coefficient by Γ(y + 1) = y·Γ(y). For
// Γ(x·n + 5/2), m = 2 and the coefficient gains (x·n + 1/2)(x·n + 3/2), raised to the gamma's
// exponent, while Γ(x·n + 1/2) stays.
std::optional<CanonicalTerm> canonical(const EndpointTerm& t) {
  CanonicalTerm out{{}, t.base, t.coefficient};
  for (const auto& g : t.gammas) {
    const mpz_class mz = floor_of(g.c);
    if (mz > kMaxCanonicalShift || mz < -kMaxCanonicalShift) return std::nullopt;
    const int64_t m = mz.get_si();
    const mpq_class phi = g.c - mpq_class(mz);
    if (g.x != 0 || phi != 0) {
      RatUniFrac p = RatUniFrac::one();
      // Runs over 0..m-1 for positive m and over m..-1 for negative m. With c = -3/2, m = -2 and
      // phi = 1/2, so the factors are x·n - 3/2 and x·n - 1/2, and their product is inverted
      // afterwards.
      for (int64_t j = std::min<int64_t>(m, 0); j < std::max<int64_t>(m, 0); ++j) {
        budget_poll();
        QPoly lin = qpoly_trimmed({phi + mpq_class(mpz_class(j)), mpq_class(mpz_class(g.x))});
        p = RatUniFrac::mul(p, RatUniFrac::from_numerator(std::move(lin)));
      }
      if (m < 0) {
        auto inv = RatUniFrac::inv(p);
        if (!inv) return std::nullopt;
        p = std::move(*inv);
      }
      auto pe = power_of(p, g.e);
      if (!pe) return std::nullopt;
      out.coefficient = RatUniFrac::mul(out.coefficient, *pe);
      out.gammas.push_back({g.x, phi, g.e});
      continue;
    }
    // Here the gamma is the constant Γ(m): a pole for m <= 0, otherwise (m - 1)!, so Γ(4)^-1
    // becomes the factor 1/6.
    if (m <= 0) return std::nullopt;
    auto f = rational_pow(mpq_class(small_factorial(m - 1)), g.e);
    if (!f) return std::nullopt;
    out.coefficient = RatUniFrac::mul(out.coefficient, RatUniFrac::from_rational(*f));
  }
  std::stable_sort(out.gammas.begin(), out.gammas.end(), [](const EndpointGamma& a, const EndpointGamma& b) {
    return a.x != b.x ? a.x < b.x : a.c < b.c;
  });
  std::vector<EndpointGamma> merged;
  // Sorting has put equal gammas side by side, so comparing with the last merged entry is enough.
  // Exponents that add up to 0 are erased below, since a leftover factor of 1 would make equal
  // shapes look different.
  for (const auto& g : out.gammas) {
    if (!merged.empty() && merged.back().x == g.x && merged.back().c == g.c) {
      int32_t e = 0;
      if (__builtin_add_overflow(merged.back().e, g.e, &e)) return std::nullopt;
      merged.back().e = e;
    } else {
      merged.push_back(g);
    }
  }
  std::erase_if(merged, [](const EndpointGamma& g) { return g.e == 0; });
  out.gammas = std::move(merged);
  return out;
}

bool same_shape(const CanonicalTerm& a, const CanonicalTerm& b) {
  if (a.base != b.base || a.gammas.size() != b.gammas.size()) return false;
  for (size_t i = 0; i < a.gammas.size(); ++i)
    if (a.gammas[i].x != b.gammas[i].x || a.gammas[i].e != b.gammas[i].e || a.gammas[i].c != b.gammas[i].c)
      return false;
  return true;
}

// The exact value of one term at n = N; absent when N must be abandoned.
std::optional<mpq_class> sample(const EndpointTerm& t, int64_t N) {
  auto v = RatUniFrac::eval(t.coefficient, mpq_class(mpz_class(N)));
  if (!v) return std::nullopt;
  auto w = rational_pow(t.base, N);
  if (!w) return std::nullopt;
  mpq_class value = *v * *w;
  bool vanished = false;
  for (const auto& g : t.gammas) {
    const mpq_class arg = mpq_class(mpz_class(g.x)) * N + g.c;
    // Only integer arguments have a factorial value here, so a constant such as Γ(1/2) abandons
    // the sample. The upper limit keeps small_factorial in its range.
    if (arg.get_den() != 1 || arg > 4096) return std::nullopt;
    if (arg >= 1) {
      auto f = rational_pow(mpq_class(small_factorial(arg.get_num().get_si() - 1)), g.e);
      if (!f) return std::nullopt;
      value *= *f;
    } else if (g.e > 0) {
      return std::nullopt;
    } else if (g.e < 0) {
      // 1/Γ is zero at a pole, so the term is 0. The loop still goes on, because a later gamma
      // with a positive exponent at a pole must abandon N instead.
      vanished = true;
    }
  }
  return vanished ? mpq_class(0) : value;
}

// The canonical Γ(x·n) with x > 0 has a pole at n = 0, where b itself often has
// a value (Γ(2n)/Γ(n)² = n·binomial(2n, n)/2): b(n) is written with
// Γ(x·n + 1) = x·n·Γ(x·n) instead, so the coefficient cancels what it can.
void shift_gammas_off_zero(CanonicalTerm& t) {
  for (auto& g : t.gammas) {
    if (g.x <= 0 || g.c != 0) continue;
    const RatUniFrac xn = RatUniFrac::from_numerator({mpq_class(0), mpq_class(mpz_class(g.x))});
    // x is positive, so xn is nonzero and its power exists for either sign of the exponent. For
    // Γ(2n)/Γ(n)² the coefficient gains n²/(2n) = n/2.
    t.coefficient = RatUniFrac::mul(t.coefficient, *power_of(xn, -int64_t(g.e)));
    g.c = 1;
  }
}

// The integers n >= 0 at which the written b(n) has no value: the integer roots
// of the coefficients' denominators. Absent when a factor Γ(x·n) with x < 0 and
// a positive exponent makes it undefined at every one of them.
std::optional<std::vector<int64_t>> undefined_points(const std::vector<CanonicalTerm>& terms) {
  std::vector<int64_t> out;
  for (const auto& t : terms) {
    if (t.coefficient.is_zero()) continue;
    // Needs shift_gammas_off_zero to have run: gammas with x > 0 then have a positive argument at
    // every n >= 0, and a fractional c never meets a pole at integer n. That leaves x < 0 with c =
    // 0.
    for (const auto& g : t.gammas)
      if (g.x < 0 && g.c == 0 && g.e > 0) return std::nullopt;
    for (const mpq_class& r : qpoly_rational_roots(t.coefficient.den))
      if (r.get_den() == 1 && r >= 0 && r.get_num().fits_slong_p()) out.push_back(r.get_num().get_si());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

ExprId term_expr(const CanonicalTerm& t, ExprId n, ExprPool& pool) {
  std::vector<ExprId> factors{ratunifrac_to_expr(pool, n, t.coefficient)};
  if (t.base != 1) factors.push_back(pool.pow(pool.from_rational(t.base), n));
  for (const auto& g : t.gammas) {
    ExprId arg{};
    if (g.x == 0) {
      arg = pool.from_rational(g.c);
    } else {
      arg = g.x == 1 ? n : pool.mul({pool.integer_i64(g.x), n});
      if (g.c != 0) arg = pool.add({arg, pool.from_rational(g.c)});
    }
    ExprId f = pool.func("gamma", {arg});
    if (g.e != 1) f = pool.pow(f, pool.integer_i32(g.e));
    factors.push_back(f);
  }
  return pool.mul(std::move(factors));
}

}  // namespace

// Merging equal shapes can prove that the sum vanishes, and one nonzero exact sample can prove
// that it does not. Zero samples prove nothing, so without either proof the verdict is unknown. An
// empty list of terms counts as vanishing, as all_of holds on it.
BoundaryVerdict decide_boundary(const std::vector<EndpointTerm>& terms, ExprId n, ExprPool& pool) {
  std::vector<CanonicalTerm> list;
  for (const auto& t : terms) {
    auto c = canonical(t);
    if (!c) return BoundaryVerdict::unknown("a boundary term could not be put in canonical hypergeometric form");
    auto it = std::find_if(list.begin(), list.end(), [&](const CanonicalTerm& e) { return same_shape(e, *c); });
    if (it != list.end())
      it->coefficient = RatUniFrac::add(it->coefficient, c->coefficient);
    else
      list.push_back(std::move(*c));
  }
  if (std::all_of(list.begin(), list.end(), [](const CanonicalTerm& c) { return c.coefficient.is_zero(); }))
    return {BoundaryVerdict::Kind::Vanishes, 0, {}, {}};
  for (int64_t N = 1; N <= kSamples; ++N) {
    budget_poll();
    mpq_class total = 0;
    bool abandoned = false;
    for (const auto& t : terms) {
      auto v = sample(t, N);
      if (!v) {
        abandoned = true;
        break;
      }
      total += *v;
    }
    if (abandoned || total == 0) continue;
    for (auto& c : list) shift_gammas_off_zero(c);
    auto undefined = undefined_points(list);
    if (!undefined)
      return BoundaryVerdict::unknown("the boundary difference does not vanish (b(" + std::to_string(N) +
                                      ") != 0), but its closed form has a pole of gamma at every integer n >= 0");
    std::vector<ExprId> parts;
    for (const auto& c : list)
      if (!c.coefficient.is_zero()) parts.push_back(term_expr(c, n, pool));
    // parts is not empty: some coefficient survived the merge, and the shift multiplied it only by
    // nonzero factors.
    const ExprId b = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    return {BoundaryVerdict::Kind::Nonzero, N, simplify(b, pool).value, {}, std::move(*undefined)};
  }
  return BoundaryVerdict::unknown(
      "the boundary difference is an explicit closed form that neither cancelled structurally nor evaluated to "
      "anything nonzero at a sampled integer n; it may well vanish, but that was not proved");
}

}  // namespace quorvane::holonomic

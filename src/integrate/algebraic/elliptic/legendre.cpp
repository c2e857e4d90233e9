#include "integrate/algebraic/elliptic/legendre.hpp"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <functional>

#include "integrate/algebraic/elliptic/constants.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Unsimplified arithmetic on constants and the variable; children are built
// in separate statements so that creation order does not depend on the
// compiler's order of evaluating arguments.
struct Builder {
  ExprPool& pool;
  ExprId q(const mpq_class& v) { return pool.from_rational(v); }
  // 1/√(|a|·e), the multiplier's common shape.
  ExprId inverse_root(const mpq_class& a, ExprId e) {
    const ExprId abs_a = q(abs(a));
    return inv(sqrt(mul(abs_a, e)));
  }
  // f(u − v over u + v).
  ExprId of_ratio(std::string_view f, ExprId u, ExprId v) {
    const ExprId num = sub(u, v);
    const ExprId den = add(u, v);
    return fn(f, div(num, den));
  }
  ExprId add(ExprId a, ExprId b) { return pool.add({a, b}); }
  ExprId sub(ExprId a, ExprId b) {
    const ExprId minus = pool.integer_i32(-1);
    const ExprId nb = pool.mul({minus, b});
    return pool.add({a, nb});
  }
  ExprId mul(ExprId a, ExprId b) { return pool.mul({a, b}); }
  ExprId inv(ExprId a) {
    const ExprId minus = pool.integer_i32(-1);
    return pool.pow(a, minus);
  }
  ExprId div(ExprId a, ExprId b) {
    const ExprId ib = inv(b);
    return mul(a, ib);
  }
  ExprId sqrt(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId fn(std::string_view name, ExprId a) { return pool.func(name, {a}); }
  // p(r) by Horner's rule.
  ExprId horner(const QPoly& p, ExprId r) {
    ExprId v = q(p.back());
    for (size_t i = p.size() - 1; i-- > 0;) {
      const ExprId t = mul(v, r);
      const ExprId c = q(p[i]);
      v = add(t, c);
    }
    return v;
  }
};

struct Roots {
  std::vector<double> real;  // descending
  std::vector<std::pair<double, double>> pairs;
};

std::optional<Roots> roots_of(const F64Coefficients& c) {
  auto roots = complex_roots_f64(c);
  if (!roots) return std::nullopt;
  for (const auto& z : *roots)
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return std::nullopt;
  RootSplit split = split_real_roots(*roots);
  if (split.real.size() + 2 * split.pairs.size() != roots->size()) return std::nullopt;
  std::ranges::sort(split.real, std::greater<>());
  for (size_t i = 1; i < split.real.size(); ++i)
    if (!(split.real[i - 1] - split.real[i] > 1e-9)) return std::nullopt;
  return Roots{std::move(split.real), std::move(split.pairs)};
}

// The monic quadratic factor x² − s₁x + s₂ left after dividing p by a·Π(x − rᵢ)
// over the given exact real roots (one root for a cubic, two for a quartic).
std::pair<ExprId, ExprId> quadratic_cofactor(Builder& b, const QPoly& p, const std::vector<ExprId>& roots) {
  const mpq_class a = p.back();
  const int64_t n = qpoly_degree(p);
  ExprId sum = roots[0];
  for (size_t i = 1; i < roots.size(); ++i) sum = b.add(sum, roots[i]);
  // Sum of all roots = −c_{n−1}/a.
  const ExprId total = b.q(-p[n - 1] / a);
  const ExprId s1 = b.sub(total, sum);
  if (roots.size() == 1) {
    // a(x − e)(x² − s₁x + s₂): c₁/a = s₂ + e·s₁.
    const ExprId es1 = b.mul(roots[0], s1);
    const ExprId c1 = b.q(p[1] / a);
    return {s1, b.sub(c1, es1)};
  }
  // a(x² − σx + π)(x² − s₁x + s₂): c₂/a = π + σ·s₁ + s₂.
  const ExprId pi = b.mul(roots[0], roots[1]);
  const ExprId sigma_s1 = b.mul(sum, s1);
  const ExprId c2 = b.q(p[2] / a);
  const ExprId rest = b.sub(c2, pi);
  return {s1, b.sub(rest, sigma_s1)};
}

// x² − s₁x + s₂ at the root r: the square of its distance to the conjugate pair.
ExprId pair_distance_squared(Builder& b, ExprId r, ExprId s1, ExprId s2) {
  const ExprId r2 = b.mul(r, r);
  const ExprId s1r = b.mul(s1, r);
  const ExprId d = b.sub(r2, s1r);
  return b.add(d, s2);
}

// The reduction once φ, the references of m and c and their doubles are known.
EllipticReduction make(Builder& b, ExprId amplitude, double m, ExprId m_ref, double c, ExprId c_ref,
                       std::optional<ExactPoint> lo, std::optional<ExactPoint> hi,
                       std::optional<ExactPoint> special) {
  const ExprId m_exact = checked_constant(b.pool, m, m_ref);
  const ExprId c_exact = checked_constant(b.pool, c, c_ref);
  EllipticReduction r{amplitude, m_exact, c_exact, m, c, lo, hi, std::nullopt};
  if (special && std::isfinite(special->at)) r.special_point = special;
  return r;
}

ExactPoint point(Builder& b, double at, ExprId reference) { return {at, checked_constant(b.pool, at, reference)}; }

std::optional<EllipticReduction> case_a(Builder& b, const QPoly& p, const Roots& roots, ExprId x) {
  const double e = roots.real[0];
  const auto [pr, pq] = roots.pairs[0];
  const double A = std::sqrt(pq * pq + (e - pr) * (e - pr));
  if (!(A > 0)) return std::nullopt;
  const auto ee = exact_real_root(b.pool, p, e);
  if (!ee) return std::nullopt;
  const double abs_a = std::fabs(p.back().get_d());
  const auto [s1, s2] = quadratic_cofactor(b, p, {*ee});
  const ExprId Ae = checked_constant(b.pool, A, b.sqrt(pair_distance_squared(b, *ee, s1, s2)));
  // φ = arccos((A − (x − e))/(A + (x − e))).
  const ExprId t = b.sub(x, *ee);
  const ExprId num = b.sub(Ae, t);
  const ExprId den = b.add(Ae, t);
  const ExprId phi = b.fn("acos", b.div(num, den));
  // m = (p − e + A)/(2A) with 2p = s₁.
  const ExprId half_s1 = b.mul(b.q(mpq_class(1, 2)), s1);
  const ExprId m_num = b.add(b.sub(half_s1, *ee), Ae);
  const ExprId m_ref = b.div(m_num, b.mul(b.q(2), Ae));
  const ExprId c_ref = b.inverse_root(p.back(), Ae);
  return make(b, phi, (pr - e + A) / (2 * A), m_ref, 1 / std::sqrt(abs_a * A), c_ref, ExactPoint{e, *ee},
              std::nullopt, point(b, e - A, b.sub(*ee, Ae)));
}

std::optional<EllipticReduction> case_b(Builder& b, const QPoly& p, const Roots& roots, ExprId x) {
  const double r0 = roots.real[0], r1 = roots.real[1], r2 = roots.real[2];
  const auto e0 = exact_real_root(b.pool, p, r0);
  const auto e2 = exact_real_root(b.pool, p, r2);
  if (!e0 || !e2) return std::nullopt;
  const ExprId e1 = b.sub(b.sub(b.q(-p[2] / p.back()), *e0), *e2);
  const double abs_a = std::fabs(p.back().get_d());
  const ExprId d02 = b.sub(*e0, *e2);
  // φ = arcsin √((r₀ − r₂)/(x − r₂)).
  const ExprId phi = b.fn("asin", b.sqrt(b.mul(d02, b.inv(b.sub(x, *e2)))));
  const ExprId m_ref = b.div(b.sub(e1, *e2), d02);
  const ExprId root = b.inverse_root(p.back(), d02);
  const ExprId c_ref = b.mul(b.q(-2), root);
  return make(b, phi, (r1 - r2) / (r0 - r2), m_ref, -2 / std::sqrt(abs_a * (r0 - r2)), c_ref, ExactPoint{r0, *e0},
              std::nullopt, ExactPoint{r2, *e2});
}

std::optional<EllipticReduction> case_c(Builder& b, const QPoly& p, const Roots& roots, ExprId x) {
  const double r0 = roots.real[0], r1 = roots.real[1];
  const auto [pr, pq] = roots.pairs[0];
  const double A = std::sqrt(pq * pq + (r0 - pr) * (r0 - pr));
  const double B = std::sqrt(pq * pq + (r1 - pr) * (r1 - pr));
  if (!(A > 0) || !(B > 0)) return std::nullopt;
  const auto e0 = exact_real_root(b.pool, p, r0);
  const auto e1 = exact_real_root(b.pool, p, r1);
  if (!e0 || !e1) return std::nullopt;
  const auto [s1, s2] = quadratic_cofactor(b, p, {*e0, *e1});
  const ExprId Ae = checked_constant(b.pool, A, b.sqrt(pair_distance_squared(b, *e0, s1, s2)));
  const ExprId Be = checked_constant(b.pool, B, b.sqrt(pair_distance_squared(b, *e1, s1, s2)));
  const ExprId AB = b.mul(Ae, Be);
  const double abs_a = std::fabs(p.back().get_d());
  const ExprId c_ref = b.inverse_root(p.back(), AB);
  const double c = 1 / std::sqrt(abs_a * A * B);
  const ExprId d01 = b.sub(*e0, *e1);
  const ExprId d01_sq = b.mul(d01, d01);
  const ExprId four_ab = b.mul(b.q(4), AB);
  const ExprId right = b.sub(x, *e1);  // x − r₁
  if (p.back() < 0) {
    // P > 0 between the roots: cos φ = (B(r₀ − x) − A(x − r₁))/(B(r₀ − x) + A(x − r₁)).
    const ExprId u = b.mul(Be, b.sub(*e0, x));
    const ExprId v = b.mul(Ae, right);
    const ExprId phi = b.of_ratio("acos", u, v);
    const ExprId amb = b.sub(Ae, Be);
    const ExprId m_ref = b.div(b.sub(d01_sq, b.mul(amb, amb)), four_ab);
    const double m = ((r0 - r1) * (r0 - r1) - (A - B) * (A - B)) / (4 * A * B);
    std::optional<ExactPoint> special;
    if (std::fabs(A - B) > 1e-12) {
      const ExprId ar1 = b.mul(Ae, *e1);
      const ExprId br0 = b.mul(Be, *e0);
      special = point(b, (A * r1 - B * r0) / (A - B), b.div(b.sub(ar1, br0), amb));
    }
    return make(b, phi, m, m_ref, c, c_ref, ExactPoint{r1, *e1}, ExactPoint{r0, *e0}, special);
  }
  // P > 0 outside the roots: cos φ = (A(x − r₁) − B(x − r₀))/(A(x − r₁) + B(x − r₀)),
  // which holds on both outer components; the interval stated is x > r₀.
  const ExprId u = b.mul(Ae, right);
  const ExprId v = b.mul(Be, b.sub(x, *e0));
  const ExprId phi = b.of_ratio("acos", u, v);
  const ExprId apb = b.add(Ae, Be);
  const ExprId m_ref = b.div(b.sub(b.mul(apb, apb), d01_sq), four_ab);
  const double m = ((A + B) * (A + B) - (r0 - r1) * (r0 - r1)) / (4 * A * B);
  // The argument's pole lies between the roots, off the interval, but
  // √P/(x − pole) still joins the ansatz.
  const ExprId ar1 = b.mul(Ae, *e1);
  const ExprId br0 = b.mul(Be, *e0);
  const ExprId pole = b.div(b.add(ar1, br0), apb);
  return make(b, phi, m, m_ref, c, c_ref, ExactPoint{r0, *e0}, std::nullopt,
              point(b, (A * r1 + B * r0) / (A + B), pole));
}

std::optional<EllipticReduction> case_d(Builder& b, const QPoly& p, const Roots& roots, ExprId x) {
  const double r0 = roots.real[0], r1 = roots.real[1], r2 = roots.real[2], r3 = roots.real[3];
  const auto e0 = exact_real_root(b.pool, p, r0);
  const auto e1 = exact_real_root(b.pool, p, r1);
  const auto e2 = exact_real_root(b.pool, p, r2);
  if (!e0 || !e1 || !e2) return std::nullopt;
  const ExprId e3 = b.sub(b.sub(b.sub(b.q(-p[3] / p.back()), *e0), *e1), *e2);
  const double abs_a = std::fabs(p.back().get_d());
  const ExprId d13 = b.sub(*e1, e3), d12 = b.sub(*e1, *e2), d02 = b.sub(*e0, *e2), d03 = b.sub(*e0, e3);
  // φ = arcsin √((r₁ − r₃)(x − r₂)/((r₁ − r₂)(x − r₃))).
  const ExprId num = b.mul(d13, b.sub(x, *e2));
  const ExprId den = b.mul(d12, b.sub(x, e3));
  const ExprId phi = b.fn("asin", b.sqrt(b.div(num, den)));
  const ExprId m_num = b.mul(d12, d03);
  const ExprId d02_d13 = b.mul(d02, d13);
  const ExprId m_ref = b.div(m_num, d02_d13);
  const ExprId root = b.inverse_root(p.back(), d02_d13);
  const ExprId c_ref = b.mul(b.q(2), root);
  const double m = (r1 - r2) * (r0 - r3) / ((r0 - r2) * (r1 - r3));
  const double c = 2 / std::sqrt(abs_a * (r0 - r2) * (r1 - r3));
  return make(b, phi, m, m_ref, c, c_ref, ExactPoint{r2, *e2}, ExactPoint{r1, *e1}, point(b, r3, e3));
}

struct Mobius {
  double u0, u1, v0, v1, m, c;
};

// For a·((x − p₁)² + q₁²)·((x − p₂)² + q₂²): t = (u₀x + u₁)/(v₀x + v₁), a
// rotation of x − p₁ = q₁·tan ψ, under which both factors are even in t;
// then ∫ dx/√P = c·F(arctan t | m).
std::optional<Mobius> mobius_two_pairs(double p1, double q1, double p2, double q2, double a) {
  if (q1 == 0 || q2 == 0 || a == 0) return std::nullopt;
  const double g = std::fabs(q1), h = std::fabs(q2);
  if (g * h < 1e-30) return std::nullopt;
  const double S = (p1 - p2) * (p1 - p2) + q2 * q2 + q1 * q1;
  const double disc = S * S - 4 * g * g * h * h;
  if (disc < 0) return std::nullopt;
  for (const double lambda : {(S + std::sqrt(disc)) / (2 * g * h), (S - std::sqrt(disc)) / (2 * g * h)}) {
    if (!std::isfinite(lambda) || !(lambda > 0)) continue;
    const double l2 = lambda * lambda;
    if (!(0 < 1 - l2 && 1 - l2 < 1) || std::fabs(l2 - 1) < 1e-15) continue;
    double mu = (lambda * g / h - 1) / (l2 - 1);
    if (!std::isfinite(mu) || mu < -1e-9 || mu > 1.000000001) continue;
    mu = std::clamp(mu, 0.0, 1.0);
    const double L = std::sqrt(mu), s = std::sqrt(1 - mu);
    const double R = l2 * L * L + s * s;
    const double Sigma = (s * s + L * L) * R;
    const double tau = (std::fabs(R) + 1) * 1e-7;
    struct Choice {
      double u0, u1, v0, v1, first, second;
    };
    const auto choice = [&](double u1, double v0, double v1, double sign_s, double sign_g, bool flipped) {
      const double first = L * v1 + sign_s * s * u1 + sign_g * g;
      const double second = flipped ? l2 * L * u1 - s * v1 + p2 * R : s * v1 + l2 * L * u1 + p2 * R;
      return Choice{L, u1, v0, v1, first, second};
    };
    const Choice choices[] = {
        choice(-p1 * L - g * s, s, g * L - p1 * s, -1, -1, false),
        choice(-p1 * L + g * s, s, -g * L - p1 * s, -1, 1, false),
        choice(-p1 * L + g * s, -s, g * L + p1 * s, 1, -1, true),
        choice(-p1 * L - g * s, -s, -g * L + p1 * s, 1, 1, true),
    };
    for (const Choice& ch : choices) {
      if (!(std::fabs(ch.first) <= 1e-7) || !(std::fabs(ch.second) <= tau)) continue;
      const double f = Sigma / (a * g * g);
      if (!std::isfinite(f) || !(f > 0)) continue;
      return Mobius{ch.u0, ch.u1, ch.v0, ch.v1, 1 - l2, std::sqrt(f)};
    }
  }
  return std::nullopt;
}

// Two conjugate pairs. The substitution is found in doubles; its recognised
// constants are not confirmed one by one, only through the answer built on
// them, whose residual the output checks at 128 bits. The interval starts at
// the pole of t, where arctan t jumps.
std::optional<EllipticReduction> case_e(Builder& b, const QPoly& p, const Roots& roots, ExprId x) {
  const auto [p1, q1] = roots.pairs[0];
  const auto [p2, q2] = roots.pairs[1];
  auto t = mobius_two_pairs(p1, q1, p2, q2, p.back().get_d());
  if (!t) return std::nullopt;
  const double scale = std::max({std::fabs(t->u0), std::fabs(t->u1), std::fabs(t->v0), std::fabs(t->v1)});
  if (scale > 1e-300) {
    t->u0 /= scale;
    t->u1 /= scale;
    t->v0 /= scale;
    t->v1 /= scale;
  }
  ExprPool& pool = b.pool;
  const ExprId u0 = recognize_constant(pool, t->u0), u1 = recognize_constant(pool, t->u1);
  const ExprId v0 = recognize_constant(pool, t->v0), v1 = recognize_constant(pool, t->v1);
  const ExprId num = b.add(b.mul(u0, x), u1);
  const ExprId den = b.add(b.mul(v0, x), v1);
  const ExprId phi = b.fn("atan", b.div(num, den));
  const ExprId m = recognize_constant(pool, t->m);
  const ExprId c = recognize_constant(pool, t->c);
  std::optional<ExactPoint> pole;
  if (std::fabs(t->v0) > 1e-12 && std::isfinite(-t->v1 / t->v0)) {
    const ExprId minus_v1 = b.mul(b.q(-1), v1);
    const ExprId at = b.div(minus_v1, v0);
    pole = ExactPoint{-t->v1 / t->v0, simplify(at, pool).value};
  }
  return EllipticReduction{phi, m, c, t->m, t->c, pole, std::nullopt, pole};
}

}  // namespace

F64Coefficients qpoly_to_f64(const QPoly& p) {
  F64Coefficients c;
  c.reserve(p.size());
  for (const mpq_class& v : p) c.push_back(v.get_d());
  return c;
}

ExprId checked_constant(ExprPool& pool, double v, ExprId reference) {
  const auto residual = [&](ExprId candidate) {
    const ExprId minus = pool.integer_i32(-1);
    const ExprId negated = pool.mul({minus, reference});
    return pool.add({candidate, negated});
  };
  if (auto c = recognize_constant_checked(pool, v, residual)) return *c;
  return simplify(reference, pool).value;
}

std::optional<ExprId> exact_real_root(ExprPool& pool, const QPoly& p, double r) {
  Builder b{pool};
  return recognize_constant_checked(pool, r, [&](ExprId c) { return b.horner(p, c); });
}

std::optional<EllipticReduction> legendre_reduction(const QPoly& p, ExprId x, ExprPool& pool) {
  const int64_t n = qpoly_degree(p);
  if (n != 3 && n != 4) return std::nullopt;
  // A repeated root lowers the genus: no elliptic integral describes it.
  if (qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) > 0) return std::nullopt;
  const auto roots = roots_of(qpoly_to_f64(p));
  if (!roots) return std::nullopt;
  Builder b{pool};
  const size_t w = roots->real.size(), c = roots->pairs.size();
  if (n == 3 && w == 1 && c == 1) return case_a(b, p, *roots, x);
  if (n == 3 && w == 3) return case_b(b, p, *roots, x);
  if (n == 4 && w == 2 && c == 1) return case_c(b, p, *roots, x);
  if (n == 4 && w == 4) return case_d(b, p, *roots, x);
  if (n == 4 && c == 2) return case_e(b, p, *roots, x);
  return std::nullopt;
}

}  // namespace quorvane

/*
 * Builds the two halves of a recurrence's closed form in exact rational arithmetic. The
 * homogeneous half finds the characteristic roots, directly for order 1, as a ± b·√m for order 2,
 * and by integer factorisation with rational roots only beyond that, then pairs each basis
 * function with a constant symbol. The particular half applies the recurrence operator to
 * monomials, solves the resulting linear system and applies the operator again to confirm the
 * answer. Numbers become expression nodes only after the roots or coefficients are known, and
 * unsupported shapes are returned as errors.
 */
#include "sum/rsolve_solution.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

// Orders whose characteristic polynomial is factored, and degrees of the
// particular solution, are capped before work.
constexpr uint64_t kMaxRhsDegree = 42;

// r^n as a power node of the number r and n, not simplified on its own;
// 1 for r = 1.
ExprId rational_power(ExprPool& pool, const mpq_class& r, ExprId n) {
  if (r == 1) return pool.integer_i32(1);
  const ExprId base = pool.from_rational(r);
  return pool.intern(node::Pow{base, n});
}

// The characteristic polynomial a_0·x^d + … + a_d, constant term first.
QPoly reversed_poly(const std::vector<mpq_class>& a) {
  QPoly p(a.rbegin(), a.rend());
  return qpoly_trimmed(std::move(p));
}

mpq_class eval_at(const QPoly& p, const mpq_class& x) {
  mpq_class v = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) v = v * x + *it;
  return v;
}

// The coefficient of n^i in p (0 past its length).
mpq_class coeff(const QPoly& p, size_t i) { return i < p.size() ? p[i] : mpq_class(0); }

// Gauss–Jordan over Q, first non-zero pivot; absent when singular.
std::optional<std::vector<mpq_class>> solve_rational_system(std::vector<std::vector<mpq_class>> A,
                                                            std::vector<mpq_class> b) {
  const size_t N = A.size();
  for (size_t i = 0; i < N; ++i) {
    budget_poll();
    size_t r = i;
    while (r < N && A[r][i] == 0) ++r;
    // No pivot at or below row i means column i depends on the earlier ones, so there is no unique
    // solution.
    if (r == N) return std::nullopt;
    std::swap(A[r], A[i]);
    std::swap(b[r], b[i]);
    const mpq_class inv = 1 / A[i][i];
    // Starting at column i is enough: earlier rounds have already cleared the pivot row to the
    // left of it.
    for (size_t j = i; j < N; ++j) A[i][j] *= inv;
    b[i] *= inv;
    for (size_t k = 0; k < N; ++k) {
      if (k == i || A[k][i] == 0) continue;
      const mpq_class f = A[k][i];
      for (size_t j = i; j < N; ++j) A[k][j] -= f * A[i][j];
      b[k] -= f * b[i];
    }
  }
  // A has been reduced to the identity, so b now holds the solution.
  return b;
}

// L[p] = Σ c_k·p(n − k).
QPoly apply_operator(const std::vector<mpq_class>& c, const QPoly& p) {
  // Each p(n − k) is expanded monomial by monomial through shifted_power. With c = {1, −1} and p =
  // n², the result is n² − (n − 1)² = 2n − 1, stored as {−1, 2}.
  QPoly out;
  for (size_t k = 0; k < c.size(); ++k) {
    if (c[k] == 0) continue;
    QPoly shifted;
    for (size_t j = 0; j < p.size(); ++j)
      if (p[j] != 0) shifted = qpoly_add(shifted, qpoly_scale(shifted_power(uint32_t(j), mpz_class(uint64_t(k))), p[j]));
    out = qpoly_add(out, qpoly_scale(shifted, c[k]));
  }
  return qpoly_trimmed(out);
}

}  // namespace

QuadNumber QuadNumber::mul(const QuadNumber& x, const QuadNumber& y, const mpz_class& m) {
  return {x.a * y.a + x.b * y.b * mpq_class(m), x.a * y.b + x.b * y.a};
}

std::optional<QuadNumber> QuadNumber::pow(const QuadNumber& x, int64_t k, const mpz_class& m) {
  QuadNumber base = x;
  if (k < 0) {
    // A negative power starts from the inverse, 1/(a + b·√m) = (a − b·√m)/(a² − b²·m), so a zero
    // norm leaves nothing to divide by.
    const mpq_class norm = x.a * x.a - x.b * x.b * mpq_class(m);
    if (norm == 0) return std::nullopt;
    base = {x.a / norm, -x.b / norm};
  }
  // Adding 1 before negating keeps the smallest int64_t from overflowing; the missing 1 is put
  // back in unsigned arithmetic.
  uint64_t e = k < 0 ? uint64_t(-(k + 1)) + 1 : uint64_t(k);
  QuadNumber r{1, 0};
  // Repeated squaring over the bits of e. For e = 5, r takes x, skips x², and takes x⁴. The base
  // is not squared again after the last bit, since that value would go unused and its numbers grow
  // quickly.
  while (e) {
    budget_poll();
    if (e & 1) r = mul(r, base, m);
    e >>= 1;
    if (e) base = mul(base, base, m);
  }
  return r;
}

QPoly shifted_power(uint32_t a, const mpz_class& c) {
  QPoly out(a + 1);
  mpq_class binom = 1;
  for (uint32_t k = 0; k <= a; ++k) {
    // Steps from C(a, k − 1) to C(a, k); the coefficient of x^k is then C(a, k)·(−c)^(a − k). For
    // (x − 2)³ this yields {−8, 12, −6, 1}. With c = 0 only the top coefficient survives, because
    // GMP takes 0^0 as 1.
    if (k > 0) binom = binom * (a - k + 1) / k;
    mpz_class cp;
    mpz_pow_ui(cp.get_mpz_t(), c.get_mpz_t(), a - k);
    out[k] = binom * mpq_class(cp) * ((a - k) % 2 ? -1 : 1);
  }
  return qpoly_trimmed(out);
}

std::vector<ExprId> constant_symbols(ExprPool& pool, size_t start, size_t end) {
  std::vector<ExprId> out;
  for (size_t i = start; i < end; ++i) out.push_back(pool.symbol("C" + std::to_string(i), Domain::Real));
  return out;
}

std::expected<Order2Roots, RsolveErrorKind> order2_roots(const std::vector<mpq_class>& a) {
  // Needs a[0] non-zero and three coefficients, as normalize_recurrence leaves them for order 2.
  const mpq_class B = a[1] / a[0], C = a[2] / a[0];
  const mpq_class disc = B * B - 4 * C;
  if (disc < 0) return std::unexpected(rsolve_unsupported("complex roots"));
  Order2Roots r;
  if (disc == 0) {
    const mpq_class root = -B / 2;
    // With r = 0 both r^n and n·r^n vanish for n > 0, so they could not serve as a basis.
    if (root == 0) return std::unexpected(rsolve_unsupported("degenerate characteristic (double root at 0)"));
    r.r1 = r.r2 = {root, 0};
    r.repeated = true;
    return r;
  }
  // Multiplying p by q keeps the radicand an integer. For f(n) = f(n − 1) + f(n − 2), B = C = −1,
  // Δ = 5, m = 5, and the roots are 1/2 ± 1/2·√5. Square factors are not pulled out: roots 3 and 2
  // give Δ = 1 and are held as 5/2 ± 1/2·√1. r1 takes the plus sign, and so is the larger root.
  r.m = disc.get_num() * disc.get_den();
  const mpq_class half_sqrt = mpq_class(1, 2) / mpq_class(disc.get_den());  // √Δ = √(pq)/q
  r.r1 = {-B / 2, half_sqrt};
  r.r2 = {-B / 2, -half_sqrt};
  // Both roots are checked: x² + B·x + C vanishes at each, exactly.
  for (const QuadNumber& x : {r.r1, r.r2}) {
    QuadNumber v = QuadNumber::mul(x, x, r.m);
    v.a += B * x.a + C;
    v.b += B * x.b;
    if (!v.is_zero()) throw InternalError("rsolve: an order-2 root fails its characteristic polynomial");
  }
  return r;
}

std::pair<ExprId, ExprId> order2_basis(ExprPool& pool, const Order2Roots& roots, ExprId n) {
  if (roots.repeated) {
    // A double root has b = 0, so its rational part a is the whole root.
    const ExprId b1 = simplified(pool, rational_power(pool, roots.r1.a, n));
    return {b1, simplified(pool, pool.mul({n, b1}))};
  }
  // r = β ± √(pq)/(2q): the square root of an integer is the one piece of
  // the closed form that stays symbolic.
  const ExprId radicand = pool.integer(BigInt(roots.m));
  const ExprId s = pool.intern(node::Func{"sqrt", {radicand}});
  auto root_expr = [&](const QuadNumber& r) {
    const ExprId a = pool.from_rational(r.a);
    const ExprId b = pool.from_rational(r.b);
    const ExprId bs = pool.mul({b, s});
    return simplified(pool, pool.add({a, bs}));
  };
  const ExprId r1 = root_expr(roots.r1), r2 = root_expr(roots.r2);
  const ExprId b1 = simplified(pool, pool.intern(node::Pow{r1, n}));
  const ExprId b2 = simplified(pool, pool.intern(node::Pow{r2, n}));
  return {b1, b2};
}

std::expected<HomogeneousSolution, RsolveErrorKind> homogeneous_solution(ExprPool& pool,
                                                                         const RecurrenceNormalForm& F, ExprId n) {
  // Leaves out a basis function equal to 1, so the term is C0 and not C0·1.
  auto term = [&](ExprId C, ExprId b) {
    const auto* one = std::get_if<node::Integer>(&pool.node(b));
    if (one && one->value.inner == 1) return C;
    return simplified(pool, pool.mul({C, b}));
  };
  if (F.order == 1) {
    const mpq_class r = -F.monic[1];
    const std::vector<ExprId> cs = constant_symbols(pool, 0, 1);
    if (r == 1) return HomogeneousSolution{cs[0], cs};
    return HomogeneousSolution{simplified(pool, pool.mul({cs[0], rational_power(pool, r, n)})), cs};
  }
  if (F.order == 2) {
    auto roots = order2_roots(F.a);
    if (!roots) return std::unexpected(roots.error());
    const auto [b1, b2] = order2_basis(pool, *roots, n);
    const std::vector<ExprId> cs = constant_symbols(pool, 0, 2);
    const ExprId t1 = term(cs[0], b1), t2 = term(cs[1], b2);
    return HomogeneousSolution{simplified(pool, pool.add({t1, t2})), cs};
  }
  // Order 0 means a_0·f(n) = 0 with a_0 ≠ 0, so f is zero and there is no constant to choose.
  if (F.order == 0) return HomogeneousSolution{pool.integer_i32(0), {}};

  // Rational roots from the factorisation over Z: the linear factors, by
  // ascending root, each with its multiplicity.
  const QPoly chi = reversed_poly(F.a);
  auto factored = UniPoly(qpoly_to_fmpz_poly(chi), n).factor_z();
  if (!factored) return std::unexpected(rsolve_unsupported("characteristic polynomial could not be factored"));
  std::vector<std::pair<mpq_class, uint32_t>> roots;
  int64_t leftover = 0;
  QPoly rest_poly{1};
  for (const auto& [g, mult] : factored->factors) {
    const auto c = g.coefficients();
    if (c.size() == 2) {
      // A linear factor c0 + c1·x has the root −c0/c1. GMP does not reduce a fraction built from
      // two integers, and the sort and comparisons below need it in canonical form.
      roots.emplace_back(mpq_class(-c[0], c[1]), mult);
      roots.back().first.canonicalize();
    } else if (c.size() > 2) {
      // Counts the degree held by non-linear factors, with multiplicity, while rest_poly gathers
      // their product.
      leftover += int64_t(c.size() - 1) * mult;
      for (uint32_t i = 0; i < mult; ++i) {
        QPoly gq;
        for (const auto& v : c) gq.push_back(mpq_class(v));
        rest_poly = qpoly_mul(rest_poly, gq);
      }
    }
  }
  // Sorting fixes which constant belongs to which root, independent of the order in which the
  // factors arrive.
  std::sort(roots.begin(), roots.end());
  for (const auto& [r, m] : roots)
    if (eval_at(chi, r) != 0) throw InternalError("rsolve: a rational root fails the characteristic polynomial");
  // Degree 2 can only be one quadratic factor, so rest_poly has exactly three coefficients. Its
  // discriminant merely selects the message; both cases are refused.
  if (leftover == 2) {
    const mpq_class disc = rest_poly[1] * rest_poly[1] - 4 * rest_poly[2] * rest_poly[0];
    if (disc < 0) return std::unexpected(rsolve_unsupported("complex characteristic roots"));
    return std::unexpected(rsolve_unsupported("order-3+ with irreducible quadratic characteristic tail"));
  }
  if (leftover > 2) return std::unexpected(rsolve_unsupported("characteristic leftover degree " + std::to_string(leftover)));

  size_t D = 0;
  // No non-linear factor remains at this point, so the multiplicities add up to the order and
  // there is one constant per basis function.
  for (const auto& rm : roots) D += rm.second;
  const std::vector<ExprId> cs = constant_symbols(pool, 0, D);
  std::vector<ExprId> terms;
  size_t k = 0;
  // A root r of multiplicity m contributes r^n, n·r^n, …, n^(m − 1)·r^n. For (x − 1)²·(x − 2) the
  // terms are C0, C1·n and C2·2^n.
  for (const auto& [r, m] : roots)
    for (uint32_t j = 0; j < m; ++j) {
      budget_poll();
      ExprId basis = simplified(pool, rational_power(pool, r, n));
      if (j >= 1) {
        const ExprId jn = pool.integer_i64(j);
        const ExprId nj = pool.intern(node::Pow{n, jn});
        basis = simplified(pool, pool.mul({nj, rational_power(pool, r, n)}));
      }
      terms.push_back(term(cs[k++], basis));
    }
  if (terms.empty()) return HomogeneousSolution{pool.integer_i32(0), cs};
  if (terms.size() == 1) return HomogeneousSolution{terms[0], cs};
  return HomogeneousSolution{simplified(pool, pool.add(std::move(terms))), cs};
}

std::expected<QPoly, RsolveErrorKind> particular_solution(const RecurrenceNormalForm& F) {
  const std::string failure = "particular solution (order " + std::to_string(F.order) + ") failed";
  const QPoly& g = F.monic_rhs;
  const uint64_t deg_g = g.empty() ? 0 : g.size() - 1;
  if (deg_g > kMaxRhsDegree) return std::unexpected(rsolve_unsupported(failure));
  // s = the multiplicity of 1 as a characteristic root: L maps n^j (j < s)
  // to zero, so the ansatz starts at n^s and is then unique.
  QPoly chi = reversed_poly(F.a);
  uint32_t s = 0;
  // Divides out x − 1 as long as 1 is a root, counting the divisions in s. The size test stops the
  // loop once a constant is left.
  while (chi.size() > 1 && eval_at(chi, 1) == 0) {
    chi = qpoly_quo(chi, QPoly{-1, 1});
    ++s;
  }
  // A singular system or a failed check moves on to the next round, which allows one more power of
  // n. L lowers the degree by exactly s, so n^(s+j) maps to degree j and the matrix is upper
  // triangular with a non-zero diagonal.
  for (uint32_t t = 0; t < 24; ++t) {
    budget_poll();
    const size_t N = deg_g + 1 + t;  // unknowns u_0 … u_(N−1) of Σ u_j·n^(s+j)
    std::vector<QPoly> images;
    for (size_t j = 0; j < N; ++j) {
      QPoly mono(s + j + 1, mpq_class(0));
      mono.back() = 1;
      images.push_back(apply_operator(F.monic, mono));
    }
    std::vector<std::vector<mpq_class>> A(N, std::vector<mpq_class>(N));
    std::vector<mpq_class> b(N);
    for (size_t i = 0; i < N; ++i) {
      // Row i equates the coefficients of n^i. For f(n) − f(n − 1) = n, s is 1 and the images of n
      // and n² are 1 and 2n − 1. The rows u0 − u1 = 0 and 2·u1 = 1 give p = n/2 + n²/2.
      for (size_t j = 0; j < N; ++j) A[i][j] = coeff(images[j], i);
      b[i] = coeff(g, i);
    }
    auto u = solve_rational_system(std::move(A), std::move(b));
    if (!u) continue;
    // The lowest s coefficients stay 0; those powers solve the homogeneous equation and are
    // covered by its free constants.
    QPoly p(s + N, mpq_class(0));
    for (size_t j = 0; j < N; ++j) p[s + j] = (*u)[j];
    p = qpoly_trimmed(p);
    // Exact check: L[p] = g.
    if (qpoly_sub(apply_operator(F.monic, p), g) != QPoly{}) continue;
    return p;
  }
  return std::unexpected(rsolve_unsupported(failure));
}

// Terms are added by ascending degree, leaving out zero coefficients, and the zero polynomial
// becomes the integer 0. The sum is not simplified here; rsolve does that when it joins the two
// halves.
ExprId polynomial_expr(ExprPool& pool, const QPoly& p, ExprId n) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == 0) continue;
    const ExprId c = pool.from_rational(p[i]);
    if (i == 0) {
      terms.push_back(c);
    } else if (i == 1) {
      terms.push_back(pool.mul({c, n}));
    } else {
      const ExprId e = pool.integer_i64(int64_t(i));
      const ExprId pw = pool.intern(node::Pow{n, e});
      terms.push_back(pool.mul({c, pw}));
    }
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace quorvane

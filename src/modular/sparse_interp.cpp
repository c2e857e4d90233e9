/*
 * Recovers the terms of a polynomial over F_p from the values a callback returns. ben_or_tiwari
 * handles one variable by sampling at powers of a primitive root; zippel_attempt starts from the
 * first variable and adds the others one at a time, solving a linear system at each stage.
 * sparse_interp_univariate and sparse_interp check the arguments, obtain the primitive root and,
 * unless the univariate term bound is zero, compare the candidate with the oracle at six random
 * points. ben_or_tiwari does none of this and relies on its caller. One generator runs through a
 * whole call, so retries and checks draw new points.
 */
#include "modular/sparse_interp.hpp"

#include <algorithm>
#include <map>

#include "budget/budget.hpp"
#include "errors/polynomial_codes.hpp"
#include "modular/word_arith.hpp"

namespace quorvane {

errors::CodedError SparseInterpErrorKind::coded() const {
  switch (variant) {
    case InvalidPrime:
      return errors::coded(errors::kSparseInterpErrors, variant, {std::to_string(prime)});
    case PrimeTooSmall: {
      // The doubling is done in 128 bits because a term bound of 2^63 already gives 2^64;
      // std::to_string takes no 128-bit integer, so such values are printed through GMP.
      const unsigned __int128 twice = (unsigned __int128)term_bound * 2;
      const std::string twice_text = twice > UINT64_MAX ? mpz_class(mpz_class(ulong(term_bound)) * 2).get_str()
                                                        : std::to_string(uint64_t(twice));
      return errors::coded(errors::kSparseInterpErrors, variant,
                           {std::to_string(prime), std::to_string(term_bound), twice_text});
    }
    case Refused:
      return errors::coded(errors::kSparseInterpErrors, variant, {text});
    default:
      return errors::coded(errors::kSparseInterpErrors, variant);
  }
}

std::string SparseInterpErrorKind::message() const { return coded().message; }

namespace {

using Failure = std::unexpected<SparseInterpErrorKind>;

SparseInterpErrorKind of(SparseInterpErrorKind::Variant v) { return {v, 0, 0, {}}; }
SparseInterpErrorKind refused(std::string text) { return {SparseInterpErrorKind::Refused, 0, 0, std::move(text)}; }

// The oracle's value reduced modulo p, the budget polled before each call.
uint64_t ask(const UniOracle& f, uint64_t x, uint64_t p) {
  budget_poll();
  return f(x) % p;
}
uint64_t ask(const MultiOracle& f, const std::vector<uint64_t>& point, uint64_t p) {
  budget_poll();
  return f(point) % p;
}

// On success the value is a primitive root of p, so primality has to be settled first. The test 2T
// < p leaves room for 2T distinct sample points g^0 … g^(2T−1): T = 3 is accepted for p = 7, where
// the six powers are exactly the nonzero residues, and refused for p = 5. The product is widened
// so that a huge T cannot wrap past the test.
std::expected<uint64_t, SparseInterpErrorKind> check_arguments(uint64_t p, uint64_t term_bound) {
  if (!is_prime_u64(p)) return Failure({SparseInterpErrorKind::InvalidPrime, p, 0, {}});
  if ((unsigned __int128)term_bound * 2 >= p) return Failure({SparseInterpErrorKind::PrimeTooSmall, p, term_bound, {}});
  if (term_bound > kMaxTermBound) return Failure(refused("term_bound above 4096"));
  return primitive_root(p);
}

// A constant gives the one-coefficient zero polynomial, not an empty vector. The index is reduced
// modulo p before it is used as a factor.
FpPoly derivative(const FpPoly& f, uint64_t p) {
  FpPoly d(f.size() > 1 ? f.size() - 1 : 1, 0);
  for (size_t i = 1; i < f.size(); ++i) d[i - 1] = mul_mod(uint64_t(i) % p, f[i], p);
  return d;
}

uint64_t evaluate_terms(const UniTerms& terms, uint64_t x, uint64_t p) {
  uint64_t s = 0;
  for (const auto& [c, e] : terms) s = add_mod(s, mul_mod(c, pow_mod(x, e, p), p), p);
  return s;
}

}  // namespace

// For f = Σ c_j·x^(e_j) the samples v_i = f(g^i) = Σ c_j·(g^(e_j))^i obey a linear recurrence
// whose connection polynomial has the roots g^(−e_j). For f = 3x^2, p = 7, g = 3, T = 1 the
// samples are 3 and 6, the polynomial is 1 + 5z, its root 4 has the inverse 2 = 3^2, so the
// exponent is 2 and the 1 × 1 system gives coefficient 3. Needs p prime, g a primitive root and 2T
// < p; exponents are determined only modulo p − 1.
std::expected<UniTerms, SparseInterpErrorKind> ben_or_tiwari(const UniOracle& eval, uint64_t term_bound, uint64_t p,
                                                             uint64_t g, XorShift64& rng) {
  if (term_bound == 0) return UniTerms{};
  const size_t n_values = size_t(2 * term_bound);
  std::vector<uint64_t> v;
  v.reserve(n_values);
  uint64_t x = 1;
  for (size_t i = 0; i < n_values; ++i) {
    v.push_back(ask(eval, x, p));
    x = mul_mod(x, g, p);
  }
  // Berlekamp–Massey.
  FpPoly c{1}, b{1};
  // l is the recurrence length, b the connection polynomial from before the last length change, bb
  // its discrepancy and m the distance in steps from that change.
  size_t l = 0, m = 1;
  uint64_t bb = 1;
  for (size_t n = 0; n < n_values; ++n) {
    // d is the discrepancy: how far the current recurrence misses v[n]. Zero means it already
    // predicts this value.
    uint64_t d = v[n];
    for (size_t i = 1; i <= std::min(l, c.size() - 1); ++i) d = add_mod(d, mul_mod(c[i], v[n - i], p), p);
    if (d == 0) {
      ++m;
      continue;
    }
    // The old c must be kept before the update overwrites it, since it becomes the new b when the
    // length grows.
    const FpPoly saved = c;
    const uint64_t coef = mul_mod(d, inv_mod(bb, p), p);
    c.resize(std::max(c.size(), m + b.size()), 0);
    for (size_t i = 0; i < b.size(); ++i) c[i + m] = sub_mod(c[i + m], mul_mod(coef, b[i], p), p);
    if (2 * l <= n) {
      l = n + 1 - l;
      b = saved;
      bb = d;
      m = 1;
    } else {
      ++m;
    }
  }
  // t is the recurrence length, counting zero coefficients at the top. It is zero only if every
  // sample was zero, which is read as the zero polynomial. If the top coefficients are zero, the
  // trimmed f has degree below t and the root count further down rejects it.
  const size_t t = c.size() - 1;
  if (t == 0) return UniTerms{};
  FpPoly f = c;
  while (f.size() > 1 && f.back() == 0) f.pop_back();
  f = fp_poly_monic(f, p);
  // Repeated factors are divided out until f is coprime to its derivative. With 2T < p the degree
  // of f stays below p, so the derivative of a nonconstant f cannot vanish.
  for (;;) {
    const FpPoly common = fp_poly_gcd(f, derivative(f, p), p);
    if (fp_poly_degree(common) < 1) break;
    f = fp_poly_monic(fp_poly_divrem(f, common, p)->first, p);
  }
  // x^p − x is the product of x − a over all a in F_p, so its GCD with f keeps just the factors
  // with roots in F_p. The power is taken modulo f to keep degrees small.
  FpPoly xp = fp_poly_powmod({0, 1}, p, f, p);
  // The reduced power may have fewer than two coefficients, and the subtraction of x needs index 1
  // to exist.
  if (xp.size() < 2) xp.resize(2, 0);
  xp[1] = sub_mod(xp[1], 1, p);
  const FpPoly r = fp_poly_gcd(f, xp, p);
  std::vector<uint64_t> roots;
  if (!roots_mod_p(r, p, rng, roots)) return Failure(of(SparseInterpErrorKind::RootsNotFound));
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  // A genuine sum of t distinct powers has t distinct roots; fewer means the samples do not come
  // from such a sum.
  if (roots.size() < t) return Failure(of(SparseInterpErrorKind::RootsNotFound));
  std::vector<uint32_t> exps;
  for (size_t j = 0; j < t; ++j) {
    if (roots[j] == 0) return Failure(of(SparseInterpErrorKind::RootsNotFound));
    // The roots are g^(−e), hence the inversion before the logarithm.
    auto e = discrete_log_bsgs(g, inv_mod(roots[j], p), p);
    if (!e) return Failure(refused("a discrete logarithm in F_p is beyond the search cap (p − 1 has a prime factor above 2^48)"));
    if (!*e) return Failure(of(SparseInterpErrorKind::RootsNotFound));
    if (**e > UINT32_MAX) return Failure(refused("an exponent does not fit in 32 bits"));
    exps.push_back(uint32_t(**e));
  }
  // Row i states v_i = Σ c_j·(g^(e_j))^i, so the first t samples fix the t coefficients. Distinct
  // roots make the columns distinct and the matrix invertible.
  std::vector<std::vector<uint64_t>> rows(t, std::vector<uint64_t>(t));
  for (size_t j = 0; j < t; ++j) {
    const uint64_t base = pow_mod(g, exps[j], p);
    uint64_t power = 1;
    for (size_t i = 0; i < t; ++i) {
      rows[i][j] = power;
      power = mul_mod(power, base, p);
    }
  }
  auto coefficients = fp_solve_linear(std::move(rows), std::vector<uint64_t>(v.begin(), v.begin() + t), p);
  if (!coefficients) return Failure(of(SparseInterpErrorKind::SingularVandermonde));
  UniTerms out;
  for (size_t j = 0; j < t; ++j)
    if ((*coefficients)[j] != 0) out.emplace_back((*coefficients)[j], exps[j]);
  return out;
}

std::expected<UniTerms, SparseInterpErrorKind> sparse_interp_univariate(const UniOracle& eval, uint64_t term_bound,
                                                                        uint64_t p) {
  auto g = check_arguments(p, term_bound);
  if (!g) return Failure(g.error());
  // Seeding from p alone makes repeated calls with the same prime draw the same points.
  XorShift64 rng{p * 0x5851f42d4c957f2dull};
  auto terms = ben_or_tiwari(eval, term_bound, p, *g, rng);
  if (!terms || term_bound == 0) return terms;
  // The recurrence fits any 2T values; six fresh points confirm the interpolant.
  for (uint64_t x : random_nonzero_residues(rng, p, 6))
    if (ask(eval, x, p) != evaluate_terms(*terms, x, p)) return Failure(of(SparseInterpErrorKind::SingularVandermonde));
  return terms;
}

namespace {

using Skeleton = std::map<ExpVec, uint64_t>;

// One attempt of Zippel's method; the generator carries over between attempts.
std::expected<Skeleton, SparseInterpErrorKind> zippel_attempt(const MultiOracle& eval, size_t n, uint64_t term_bound,
                                                              uint32_t degree_bound, uint64_t p, uint64_t g,
                                                              XorShift64& rng) {
  Skeleton skeleton;
  // Without variables the polynomial is a constant and one evaluation gives it; zero is kept as an
  // empty skeleton.
  if (n == 0) {
    if (const uint64_t c = ask(eval, {}, p)) skeleton[{}] = c;
    return skeleton;
  }
  // The anchor holds the values of the variables not yet introduced. A monomial whose coefficient
  // happens to vanish there is lost for this attempt, which the caller's comparison can detect and
  // a new anchor can repair.
  const std::vector<uint64_t> anchor = random_nonzero_residues(rng, p, n);
  std::vector<uint64_t> point(anchor);
  // Ben-Or/Tiwari costs 2T evaluations and dense interpolation D + 1: T = 3, D = 10 takes 6
  // instead of 11, while T = D = 10 goes dense with 11 instead of 20.
  if (term_bound < degree_bound) {
    UniOracle first = [&](uint64_t x) {
      point[0] = x;
      return eval(point);
    };
    auto terms = ben_or_tiwari(first, term_bound, p, g, rng);
    if (!terms) return Failure(terms.error());
    for (const auto& [c, e] : *terms)
      if (c) skeleton[{e}] = c;
  } else {
    std::vector<uint64_t> values;
    for (uint64_t x = 1; x <= uint64_t(degree_bound) + 1; ++x) {
      point[0] = x % p;
      values.push_back(ask(eval, point, p));
    }
    for (const auto& [c, e] : fp_dense_interpolate(values, p)) skeleton[{e}] = c;
  }
  // At the start of a stage each key holds var exponents, one for each variable already
  // introduced. The coefficient of each such monomial is now treated as a polynomial in the next
  // variable.
  for (size_t var = 1; var < n; ++var) {
    if (skeleton.empty()) break;
    std::vector<ExpVec> monomials;
    for (const auto& [key, c] : skeleton) monomials.push_back(key);
    const size_t j = monomials.size();
    // The first stage can return more than T monomials, for instance when the recurrence came out
    // longer than T.
    if (j > term_bound) return Failure(of(SparseInterpErrorKind::SingularVandermonde));
    std::vector<uint64_t> a, w;
    bool distinct = false;
    // w[k] is the value of monomial k at a. The values must be nonzero and pairwise distinct or
    // the matrix below is singular: for x and x^2, a = 1 gives 1 and 1, while a = 2 gives 2 and 4
    // modulo 7.
    for (int attempt = 0; attempt < 16 && !distinct; ++attempt) {
      a = random_nonzero_residues(rng, p, var);
      w.assign(j, 1);
      distinct = true;
      for (size_t k = 0; k < j && distinct; ++k) {
        for (size_t s = 0; s < var; ++s) w[k] = mul_mod(w[k], pow_mod(a[s], monomials[k][s], p), p);
        distinct = w[k] != 0 && std::find(w.begin(), w.begin() + k, w[k]) == w.begin() + k;
      }
    }
    if (!distinct) return Failure(of(SparseInterpErrorKind::SingularVandermonde));
    std::vector<std::vector<uint64_t>> matrix(j, std::vector<uint64_t>(j));
    std::vector<std::vector<uint64_t>> points(j, std::vector<uint64_t>(var));
    // Raising every coordinate of a to the power i + 1 raises each monomial value to that power,
    // so row i of the matrix is w[k]^(i + 1). With a = (2, 3) the monomial x·y^2 is 18, and at (4,
    // 9) it is 324 = 18^2.
    for (size_t k = 0; k < j; ++k) {
      uint64_t power = w[k];
      for (size_t i = 0; i < j; ++i, power = mul_mod(power, w[k], p)) matrix[i][k] = power;
    }
    for (size_t i = 0; i < j; ++i)
      for (size_t s = 0; s < var; ++s) points[i][s] = pow_mod(a[s], i + 1, p);
    // Every value of the new variable meets the same Vandermonde matrix: one
    // elimination serves all D + 1 right-hand sides.
    std::vector<std::vector<uint64_t>> values(j, std::vector<uint64_t>(size_t(degree_bound) + 1));
    for (uint64_t y_index = 0; y_index <= degree_bound; ++y_index) {
      for (size_t i = 0; i < j; ++i) {
        // The point is assembled in variable order: powers for the earlier variables, the sample 1
        // … D + 1 for the new one, the anchor for the rest.
        std::vector<uint64_t> at(points[i]);
        at.push_back((y_index + 1) % p);
        at.insert(at.end(), anchor.begin() + ptrdiff_t(var) + 1, anchor.end());
        values[i][y_index] = ask(eval, at, p);
      }
    }
    auto solved = fp_solve_linear_many(matrix, std::move(values), p);
    if (!solved) return Failure(of(SparseInterpErrorKind::SingularVandermonde));
    const std::vector<std::vector<uint64_t>>& per_monomial = *solved;
    Skeleton next;
    for (size_t k = 0; k < j; ++k) {
      // Row k now lists the coefficient of monomial k at 1, 2, …, D + 1. For x^2 with values 2, 3,
      // 4 the interpolant is 1 + y, and the keys become (2, 0) and (2, 1).
      for (const auto& [c, e] : fp_dense_interpolate(per_monomial[k], p)) {
        ExpVec key = monomials[k];
        key.resize(var, 0);
        key.push_back(e);
        next[key] = c;
      }
    }
    skeleton = std::move(next);
  }
  return skeleton;
}

}  // namespace

std::expected<MultiPolyFp, SparseInterpErrorKind> sparse_interp(const MultiOracle& eval, std::vector<ExprId> vars,
                                                                 uint64_t term_bound, uint32_t degree_bound,
                                                                 uint64_t p, uint64_t seed) {
  auto g = check_arguments(p, term_bound);
  if (!g) return Failure(g.error());
  if (degree_bound > kMaxDegreeBound) return Failure(refused("degree_bound above 4096"));
  // A xorshift state of zero would stay zero, so seed 0 is replaced.
  XorShift64 rng{seed ? seed : 0xdeadbeefcafebabeull};
  const size_t n = vars.size();
  SparseInterpErrorKind last = of(SparseInterpErrorKind::SingularVandermonde);
  for (int attempt = 0; attempt < 6; ++attempt) {
    auto skeleton = zippel_attempt(eval, n, term_bound, degree_bound, p, *g, rng);
    if (!skeleton) {
      // A refusal ends the search at once; other failures may come from unlucky points and are
      // tried again, up to six attempts.
      if (skeleton.error().variant == SparseInterpErrorKind::Refused) return Failure(skeleton.error());
      last = skeleton.error();
      continue;
    }
    bool agrees = true;
    // A wrong candidate survives only if its difference from the oracle vanishes at all six
    // points.
    for (int check = 0; check < 6 && agrees; ++check) {
      const std::vector<uint64_t> q = random_nonzero_residues(rng, p, n);
      uint64_t sum = 0;
      for (const auto& [key, c] : *skeleton) {
        uint64_t term = c % p;
        for (size_t s = 0; s < key.size(); ++s)
          if (key[s]) term = mul_mod(term, pow_mod(q[s], key[s], p), p);
        sum = add_mod(sum, term, p);
      }
      agrees = ask(eval, q, p) == sum;
    }
    if (!agrees) {
      last = of(SparseInterpErrorKind::SingularVandermonde);
      continue;
    }
    // Moving vars inside the loop is sound because this path returns; failed attempts leave it
    // untouched.
    MultiPolyFp out{std::move(vars), p, {}};
    for (auto& [key, c] : *skeleton) {
      if (c == 0) continue;
      // Trailing zero exponents are dropped, so (2, 0, 0) is stored as (2) and the constant term
      // under the empty key.
      ExpVec trimmed = key;
      while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
      out.terms[std::move(trimmed)] = c;
    }
    return out;
  }
  return Failure(last);
}

}  // namespace quorvane

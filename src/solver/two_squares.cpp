#include "solver/two_squares.hpp"

#include <flint/fmpz.h>

#include <algorithm>
#include <set>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "flint/integer.hpp"
#include "flint/integer_factor.hpp"

namespace quorvane::solver {

namespace {

using Gauss = IntPair;  // u + w·i
using Factors = std::vector<std::pair<mpz_class, uint64_t>>;

// Past this many points the answer is refused before it is built.
constexpr uint64_t kMaxPoints = uint64_t(1) << 20;
// Larger inputs are factored only as far as trial division and a proved-prime
// cofactor reach: the sieve inside FLINT cannot be interrupted.
constexpr size_t kFullFactorBits = 160;
constexpr unsigned long kTrialLimit = 1u << 16;
constexpr size_t kPrimeProofBits = 4096;

Gauss gauss_mul(const Gauss& a, const Gauss& b) {
  return {a.first * b.first - a.second * b.second, a.first * b.second + a.second * b.first};
}

bool is_proved_prime(const mpz_class& m) {
  if (mpz_sizeinbase(m.get_mpz_t(), 2) > kPrimeProofBits) return false;
  const Fmpz f = fmpz_from_integer(m);
  return fmpz_is_prime(f.get()) == 1;
}

// Factors m > 1, each exponent times `mult`, into `out`; false when a large
// composite part is neither a perfect power nor within the sieve's reach.
bool factor_part(const mpz_class& m, uint64_t mult, Factors& out) {
  budget_poll();
  if (mpz_sizeinbase(m.get_mpz_t(), 2) <= kFullFactorBits) {
    auto f = factor_integer_safely(m);
    if (!f) return false;
    for (const auto& [p, k] : f->factors) out.emplace_back(p, k * mult);
    return true;
  }
  if (is_proved_prime(m)) {
    out.emplace_back(m, mult);
    return true;
  }
  for (unsigned long k = mpz_sizeinbase(m.get_mpz_t(), 2); k >= 2; --k) {
    mpz_class r;
    if (mpz_root(r.get_mpz_t(), m.get_mpz_t(), k)) return factor_part(r, mult * k, out);
  }
  return false;
}

// The complete factorisation of n > 0 (primes ascending, each once), or
// absent when it cannot be had.
std::optional<Factors> complete_factorisation(const mpz_class& n) {
  Factors out;
  mpz_class rest = n;
  if (mpz_sizeinbase(n.get_mpz_t(), 2) > kFullFactorBits) {
    for (unsigned long p = 2; p < kTrialLimit && rest > 1; p += (p == 2 ? 1 : 2)) {
      if ((p & 1023) == 1) budget_poll();
      uint64_t k = 0;
      while (mpz_divisible_ui_p(rest.get_mpz_t(), p)) {
        mpz_divexact_ui(rest.get_mpz_t(), rest.get_mpz_t(), p);
        ++k;
      }
      if (k) out.emplace_back(mpz_class(p), k);
    }
  }
  if (rest > 1 && !factor_part(rest, 1, out)) return std::nullopt;
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Factors merged;
  for (auto& pk : out) {
    if (!merged.empty() && merged.back().first == pk.first) merged.back().second += pk.second;
    else merged.push_back(std::move(pk));
  }
  return merged;
}

// The order of the non-negative solutions: by the smaller coordinate, the
// pair (s, l) before its mirror (l, s).
bool enumeration_before(const IntPair& a, const IntPair& b) {
  const mpz_class& ma = std::min(a.first, a.second);
  const mpz_class& mb = std::min(b.first, b.second);
  if (ma != mb) return ma < mb;
  return a.first < b.first;
}

std::vector<IntPair> ordered_abs_pairs(mpz_class a, mpz_class b) {
  a = abs(a), b = abs(b);
  if (a == b) return {{a, b}};
  if (a > b) std::swap(a, b);
  return {{a, b}, {b, a}};
}

}  // namespace

std::optional<IntPair> prime_two_squares(const mpz_class& p) {
  if (p < 5 || mpz_fdiv_ui(p.get_mpz_t(), 4) != 1) return std::nullopt;
  Fmpz root, minus_one, fp = fmpz_from_integer(p);
  fmpz_sub_ui(minus_one.get(), fp.get(), 1);
  if (!fmpz_sqrtmod(root.get(), minus_one.get(), fp.get())) return std::nullopt;
  mpz_class r = integer_from_fmpz(root);
  if (r > p / 2) r = p - r;
  // Euclid's descent on (p, r) stops at the first remainder below √p.
  mpz_class h = p;
  while (r * r > p) {
    budget_poll();
    mpz_class next = h % r;
    h = r;
    r = next;
  }
  const mpz_class m = p - r * r;
  mpz_class s;
  if (m < 0 || !mpz_perfect_square_p(m.get_mpz_t())) return std::nullopt;
  mpz_sqrt(s.get_mpz_t(), m.get_mpz_t());
  if (r < s) std::swap(r, s);
  return IntPair{r, s};
}

std::expected<std::vector<IntPair>, DiophantineError> two_squares_points(const mpz_class& n) {
  if (n < 0) return std::vector<IntPair>{};
  if (n == 0) return std::vector<IntPair>{{0, 0}};
  auto factors = complete_factorisation(n);
  if (!factors)
    return std::unexpected(DiophantineError::unsupported("x² + y² = n needs the complete factorisation of n, which was not found"));

  // r₂(n) = 4·∏(k + 1) over the primes ≡ 1 (mod 4), when no prime ≡ 3 (mod 4) has an odd power.
  uint64_t count = 4;
  for (const auto& [p, k] : *factors) {
    if (mpz_fdiv_ui(p.get_mpz_t(), 4) == 3 && k % 2 == 1) return std::vector<IntPair>{};
    if (mpz_fdiv_ui(p.get_mpz_t(), 4) == 1) {
      if (k + 1 > kMaxPoints / count)
        return std::unexpected(DiophantineError::unsupported("x² + y² = n has more than 2^20 integer points"));
      count *= k + 1;
    }
  }

  // Every Gaussian integer of norm n up to units: each prime p = a² + b² ≡ 1
  // (mod 4) with multiplicity k contributes (a + bi)^j·(a − bi)^(k − j).
  Gauss common{1, 0};
  std::vector<Gauss> classes{{1, 0}};
  Gauss first{1, 0};  // the product of the (a + bi)^k: the leading representation
  for (const auto& [p, k] : *factors) {
    budget_poll();
    const unsigned long r = mpz_fdiv_ui(p.get_mpz_t(), 4);
    if (r == 2 || r == 0) {
      for (uint64_t i = 0; i < k; ++i) common = gauss_mul(common, {1, 1});
    } else if (r == 3) {
      mpz_class f;
      mpz_pow_ui(f.get_mpz_t(), p.get_mpz_t(), k / 2);
      common = {common.first * f, common.second * f};
    } else {
      auto ab = prime_two_squares(p);
      if (!ab) throw InternalError("a prime ≡ 1 (mod 4) without a sum of two squares");
      const Gauss z{ab->first, ab->second}, zbar{ab->first, -ab->second};
      std::vector<Gauss> powers{{1, 0}}, conj_powers{{1, 0}};
      for (uint64_t i = 0; i < k; ++i) {
        budget_poll();
        powers.push_back(gauss_mul(powers.back(), z));
        conj_powers.push_back(gauss_mul(conj_powers.back(), zbar));
      }
      first = gauss_mul(first, powers.back());
      std::vector<Gauss> next;
      next.reserve(classes.size() * (k + 1));
      for (const Gauss& c : classes)
        for (uint64_t j = 0; j <= k; ++j) {
          budget_poll();
          next.push_back(gauss_mul(c, gauss_mul(powers[j], conj_powers[k - j])));
        }
      classes = std::move(next);
    }
  }
  first = gauss_mul(first, common);

  std::set<IntPair> non_negative;
  for (const Gauss& c : classes) {
    Gauss z = gauss_mul(c, common);
    for (int unit = 0; unit < 4; ++unit) {
      if (z.first >= 0 && z.second >= 0) non_negative.insert(z);
      z = {-z.second, z.first};  // times i
    }
  }
  std::vector<IntPair> ordered = ordered_abs_pairs(first.first, first.second);
  std::vector<IntPair> rest;
  for (const IntPair& q : non_negative)
    if (std::find(ordered.begin(), ordered.end(), q) == ordered.end()) rest.push_back(q);
  std::sort(rest.begin(), rest.end(), enumeration_before);
  ordered.insert(ordered.end(), rest.begin(), rest.end());

  std::vector<IntPair> points = ordered;
  for (const IntPair& q : ordered) {
    if (q.first != 0) points.emplace_back(-q.first, q.second);
    if (q.second != 0) points.emplace_back(q.first, -q.second);
    if (q.first != 0 && q.second != 0) points.emplace_back(-q.first, -q.second);
  }
  if (points.size() != count) throw InternalError("two squares: point count differs from r2(n)");
  for (const IntPair& q : points)
    if (q.first * q.first + q.second * q.second != n) throw InternalError("two squares: a point off the circle");
  return points;
}

}  // namespace quorvane::solver

/*
 * Does one-word arithmetic over F_p on dense polynomials and square linear systems, and runs the
 * searches built on it. Division is the base of the polynomial half: modular products, powers and
 * GCDs reduce through it, and root finding combines powers, GCDs and exact quotients to break a
 * polynomial into linear factors. Interpolation merely sets up a system for the elimination. Since
 * leading coefficients and pivots are inverted, p must be prime and coefficients must be residues
 * below p. Random draws advance the caller's generator, so the same starting state repeats the
 * same results.
 */
#include "modular/fp_field.hpp"

#include <flint/ulong_extras.h>

#include <algorithm>

#include "base/internal_error.hpp"
#include "modular/word_arith.hpp"
#include "numeric/discrete_log.hpp"

namespace quorvane {

namespace {

// Stops at one coefficient, so a zero polynomial given as [0, 0] becomes [0] and its constant term
// can still be indexed.
void trim(FpPoly& a) {
  while (a.size() > 1 && a.back() == 0) a.pop_back();
}

bool is_zero(const FpPoly& a) { return std::all_of(a.begin(), a.end(), [](uint64_t c) { return c == 0; }); }

FpPoly mul(const FpPoly& a, const FpPoly& b, uint64_t p) {
  // Besides saving work, this keeps the size below from wrapping when both factors are empty: 0 +
  // 0 - 1.
  if (is_zero(a) || is_zero(b)) return {0};
  FpPoly out(a.size() + b.size() - 1, 0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) out[i + j] = add_mod(out[i + j], mul_mod(a[i], b[j], p), p);
  trim(out);
  return out;
}

}  // namespace

// Rejection keeps the nonzero residues evenly treated. The generator's state must not be 0:
// xorshift maps 0 to itself, and the inner loop would not end.
std::vector<uint64_t> random_nonzero_residues(XorShift64& rng, uint64_t p, size_t count) {
  std::vector<uint64_t> out;
  out.reserve(count);
  while (out.size() < count) {
    uint64_t v;
    do v = rng.next() % p;
    while (v == 0);
    out.push_back(v);
  }
  return out;
}

std::vector<uint64_t> random_residues(XorShift64& rng, uint64_t p, size_t count) {
  std::vector<uint64_t> out(count);
  for (auto& v : out) v = rng.next() % p;
  return out;
}

int64_t fp_poly_degree(const FpPoly& a) {
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != 0) return int64_t(i);
  return -1;
}

// Schoolbook long division, absent for a zero divisor. Modulo 7, x² + 1 by x + 1: the top step
// gives c = 1 and leaves 6x + 1, the next gives c = 6 and leaves 2, so the quotient is x + 6 and
// the remainder 2.
std::optional<std::pair<FpPoly, FpPoly>> fp_poly_divrem(const FpPoly& a, const FpPoly& b, uint64_t p) {
  const int64_t db = fp_poly_degree(b), da = fp_poly_degree(a);
  if (db < 0) return std::nullopt;
  FpPoly r(a.begin(), a.begin() + std::max<int64_t>(da + 1, 1));
  if (da < db) return std::pair{FpPoly{0}, r};
  FpPoly quotient(size_t(da - db + 1), 0);
  const uint64_t lead_inv = inv_mod(b[size_t(db)], p);
  for (int64_t i = da; i >= db; --i) {
    const uint64_t c = mul_mod(r[size_t(i)], lead_inv, p);
    quotient[size_t(i - db)] = c;
    if (c == 0) continue;
    for (int64_t j = 0; j <= db; ++j)
      r[size_t(i - db + j)] = sub_mod(r[size_t(i - db + j)], mul_mod(c, b[size_t(j)], p), p);
  }
  // Everything from db upwards has been cancelled by now. A constant divisor has db = 0, and one
  // coefficient is kept so that the remainder is [0] and not empty.
  r.resize(size_t(std::max<int64_t>(db, 1)));
  trim(r);
  trim(quotient);
  return std::pair{std::move(quotient), std::move(r)};
}

FpPoly fp_poly_mulmod(const FpPoly& a, const FpPoly& b, const FpPoly& m, uint64_t p) {
  auto qr = fp_poly_divrem(mul(a, b, p), m, p);
  return qr ? qr->second : FpPoly{0};
}

// Square and multiply from the lowest bit: e = 5 (binary 101) multiplies in a and a⁴. Each product
// is reduced by m at once, so operands stay below m's degree.
FpPoly fp_poly_powmod(const FpPoly& a, uint64_t e, const FpPoly& m, uint64_t p) {
  auto base = fp_poly_divrem(a, m, p);
  if (!base) return {0};
  FpPoly b = base->second, result{1};
  for (; e; e >>= 1) {
    if (e & 1) result = fp_poly_mulmod(result, b, m, p);
    b = fp_poly_mulmod(b, b, m, p);
  }
  return result;
}

FpPoly fp_poly_monic(FpPoly a, uint64_t p) {
  const int64_t d = fp_poly_degree(a);
  if (d < 0) return a;
  const uint64_t inv = inv_mod(a[size_t(d)], p);
  for (auto& c : a) c = mul_mod(c, inv, p);
  return a;
}

FpPoly fp_poly_gcd(FpPoly a, FpPoly b, uint64_t p) {
  trim(a);
  trim(b);
  while (!is_zero(b)) {
    // The loop condition guarantees a nonzero divisor, which is why the optional is dereferenced
    // unchecked.
    FpPoly r = fp_poly_divrem(a, b, p)->second;
    a = std::move(b);
    b = std::move(r);
  }
  if (is_zero(a)) return {0};
  // Euclid fixes the GCD only up to a constant; making it monic gives one representative that
  // callers can compare or rescale.
  FpPoly out = fp_poly_monic(std::move(a), p);
  trim(out);
  return out;
}

std::optional<std::vector<std::vector<uint64_t>>> fp_solve_linear_many(std::vector<std::vector<uint64_t>> rows,
                                                                       std::vector<std::vector<uint64_t>> rhs,
                                                                       uint64_t p) {
  const size_t n = rows.size();
  for (size_t i = 0; i < n; ++i) {
    size_t k = i;
    while (k < n && rows[k][i] == 0) ++k;
    if (k == n) return std::nullopt;
    std::swap(rows[i], rows[k]);
    std::swap(rhs[i], rhs[k]);
    const uint64_t inv = inv_mod(rows[i][i], p);
    // Columns left of i are already zero in the pivot row, so both row updates can start at i.
    for (size_t c = i; c < n; ++c) rows[i][c] = mul_mod(rows[i][c], inv, p);
    for (auto& r : rhs[i]) r = mul_mod(r, inv, p);
    for (size_t l = 0; l < n; ++l) {
      // Copied before the row changes: the first update below zeroes rows[l][i], and the
      // right-hand side still needs the old factor. Rows above the pivot are cleared too, so no
      // back substitution follows.
      const uint64_t c = rows[l][i];
      if (l == i || c == 0) continue;
      for (size_t col = i; col < n; ++col) rows[l][col] = sub_mod(rows[l][col], mul_mod(c, rows[i][col], p), p);
      for (size_t s = 0; s < rhs[l].size(); ++s) rhs[l][s] = sub_mod(rhs[l][s], mul_mod(c, rhs[i][s], p), p);
    }
  }
  return rhs;
}

std::optional<std::vector<uint64_t>> fp_solve_linear(std::vector<std::vector<uint64_t>> rows,
                                                     std::vector<uint64_t> rhs, uint64_t p) {
  std::vector<std::vector<uint64_t>> columns(rhs.size());
  for (size_t i = 0; i < rhs.size(); ++i) columns[i] = {rhs[i]};
  auto solved = fp_solve_linear_many(std::move(rows), std::move(columns), p);
  if (!solved) return std::nullopt;
  for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = (*solved)[i][0];
  return rhs;
}

std::vector<std::pair<uint64_t, uint32_t>> fp_dense_interpolate(const std::vector<uint64_t>& values, uint64_t p) {
  const size_t n = values.size();
  std::vector<std::vector<uint64_t>> rows(n, std::vector<uint64_t>(n));
  for (size_t r = 0; r < n; ++r) {
    // Row r holds the powers of r + 1. With n > p points repeat (p = 5: rows 0 and 5 both use 1)
    // and the system is singular. Modulo 7, the values 3, 5 give 1 + 2x, returned as (1, 0), (2,
    // 1).
    const uint64_t x = (uint64_t(r) + 1) % p;
    uint64_t power = 1 % p;
    for (size_t c = 0; c < n; ++c) {
      rows[r][c] = power;
      power = mul_mod(power, x, p);
    }
  }
  auto solution = fp_solve_linear(std::move(rows), values, p);
  std::vector<std::pair<uint64_t, uint32_t>> out;
  if (!solution) return out;
  for (size_t e = 0; e < n; ++e)
    if ((*solution)[e] != 0) out.emplace_back((*solution)[e], uint32_t(e));
  return out;
}

uint64_t primitive_root(uint64_t p) {
  if (p == 3) return 2;
  // The search below starts at 2 and would have no candidate for p = 2.
  if (p == 2) return 1;
  // The distinct primes of p - 1, ascending; FLINT's word factoriser keeps
  // this fast up to 2^64, where trial division would take 2^32 steps.
  n_factor_t factors;
  n_factor_init(&factors);
  n_factor(&factors, p - 1, 1);
  std::vector<uint64_t> primes(factors.p, factors.p + factors.num);
  std::sort(primes.begin(), primes.end());
  for (uint64_t g = 2; g < p; ++g) {
    bool ok = true;
    // g generates the group exactly when no g^((p-1)/f) is 1. For p = 7 the primes are 2 and 3: 2³
    // = 1 rules out 2, while 3³ = 6 and 3² = 2 accept 3.
    for (uint64_t f : primes) ok = ok && pow_mod(g, (p - 1) / f, p) != 1;
    if (ok) return g;
  }
  fatal("primitive_root: no root found for prime " + std::to_string(p));
}

std::expected<std::optional<uint64_t>, FpSearchCap> discrete_log_bsgs(uint64_t g, uint64_t h, uint64_t p) {
  h %= p;
  // Zero is no power of a unit, so this is a definite "no logarithm", distinct from the error for
  // a capped search.
  if (h == 0) return std::optional<uint64_t>();
  auto e = discrete_log_prime(mpz_class(ulong(h)), mpz_class(ulong(g % p)), mpz_class(ulong(p)));
  if (!e) return std::unexpected(FpSearchCap{});
  if (!*e) return std::optional<uint64_t>();
  return std::optional<uint64_t>((*e)->get_ui());
}

namespace {

// One step of equal-degree splitting of a monic f of degree d ≥ 2: a proper
// factor, or absent after 256 attempts.
std::optional<FpPoly> split(const FpPoly& f, int64_t d, uint64_t p, XorShift64& rng) {
  for (int attempt = 0; attempt < 256; ++attempt) {
    FpPoly a = random_residues(rng, p, size_t(d));
    if (is_zero(a)) {
      uint64_t v;
      do v = rng.next() % p;
      while (v == 0);
      a[rng.next() % uint64_t(d)] = v;
    }
    trim(a);
    // At a root of f in F_p, h is 0, 1 or -1, depending on whether a vanishes, is a square or is a
    // non-square there. The GCDs with h - 1 and h + 1 therefore separate roots of different kinds.
    const FpPoly h = fp_poly_powmod(a, (p - 1) / 2, f, p);
    for (uint64_t shift : {p - 1, uint64_t(1)}) {
      FpPoly hs = h;
      hs[0] = add_mod(hs[0], shift % p, p);
      FpPoly g = fp_poly_gcd(f, hs, p);
      const int64_t dg = fp_poly_degree(g);
      if (dg > 0 && dg < d) return g;
    }
  }
  return std::nullopt;
}

}  // namespace

// Roots come in no fixed order, and a repeated one can be appended more than once: (x - 1)² may
// split into two factors x - 1.
bool roots_mod_p(const FpPoly& input, uint64_t p, XorShift64& rng, std::vector<uint64_t>& roots) {
  // An explicit work list: the splitting depth grows with the degree.
  std::vector<FpPoly> work{input};
  while (!work.empty()) {
    FpPoly f = fp_poly_monic(std::move(work.back()), p);
    work.pop_back();
    trim(f);
    const int64_t d = fp_poly_degree(f);
    if (d <= 0) continue;
    if (d == 1) {
      // The outer reduction turns p into 0 when the constant term is 0.
      roots.push_back((p - f[0]) % p);
      continue;
    }
    if (auto g = split(f, d, p, rng)) {
      // The quotient must be taken before g is moved from on the next line.
      work.push_back(fp_poly_divrem(f, *g, p)->first);
      work.push_back(std::move(*g));
      continue;
    }
    // An irreducible f of degree above 1 never splits and ends here as well, so false does not
    // mean that there are no roots. The product is formed in 128 bits so that a large p cannot
    // wrap past the limit. Roots found earlier stay in the output when this returns false.
    if ((unsigned __int128)p * uint64_t(d) > 2'500'000) return false;
    for (uint64_t x = 0; x < p; ++x) {
      uint64_t value = 0, power = 1;
      for (uint64_t c : f) {
        value = add_mod(value, mul_mod(c, power, p), p);
        power = mul_mod(power, x, p);
      }
      if (value == 0) roots.push_back(x);
    }
  }
  return true;
}

}  // namespace quorvane

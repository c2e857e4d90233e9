/*
 * Runs a linear recurrence with polynomial coefficients forward from its initial values and
 * reports chosen terms modulo a prime power. The relation is a_0(n)S(n) + ... + a_J(n)S(n+J) =
 * rhs(n), so each step divides by a_J(n), which may contain factors of p. values_mod therefore
 * passes over the same n twice: a scan adds up the valuations of a_J(n) to fix the working modulus
 * P, then the run computes modulo P. The run keeps the last J residues in a window and inverts
 * leading coefficients in chunks. Both passes must visit identical steps, or the precision budget
 * no longer matches.
 */
#include <algorithm>

#include "budget/budget.hpp"
#include "holonomic/modular.hpp"

namespace quorvane::holonomic {

namespace {

using Err = ModularHolonomicError;
using K = ModularHolonomicError::Kind;

std::unexpected<Err> fail(K kind, std::string m) { return std::unexpected(Err{kind, std::move(m)}); }

std::string s64(int64_t v) { return std::to_string(v); }
// std::to_string has no __int128 overload, so values outside int64_t are written digit by digit.
// Zero takes the first branch, so the loop starts with a nonzero u.
std::string s128(__int128 v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return std::to_string(int64_t(v));
  const bool neg = v < 0;
  // Adding 1 before negating keeps the most negative value from overflowing; the 1 is given back
  // in unsigned arithmetic.
  unsigned __int128 u = neg ? (unsigned __int128)(-(v + 1)) + 1 : (unsigned __int128)v;
  std::string out;
  while (u) {
    out.insert(out.begin(), char('0' + int(u % 10)));
    u /= 10;
  }
  return neg ? "-" + out : out;
}

// Horner's scheme for a polynomial with coefficients already reduced mod m.
uint64_t horner(const std::vector<uint64_t>& c, uint64_t x, uint64_t m) {
  uint64_t acc = 0;
  // With acc, x and c[i] below m <= 2^62, the product plus the coefficient fits in 128 bits, so
  // one reduction per coefficient is enough.
  for (size_t i = c.size(); i-- > 0;) acc = uint64_t(((unsigned __int128)acc * x + c[i]) % m);
  return acc;
}

uint64_t reduce_index(int64_t n, uint64_t m) {
  // The remainder takes the sign of n, so a negative index is lifted by m: n = -3, m = 7 gives -3,
  // then 4. The cast to __int128 also stops n from being converted to unsigned.
  const __int128 r = __int128(n) % __int128(m);
  return uint64_t(r < 0 ? r + m : r);
}

std::vector<uint64_t> reduce_all(const std::vector<mpz_class>& c, uint64_t m) {
  std::vector<uint64_t> out;
  out.reserve(c.size());
  for (const auto& x : c) out.push_back(residue_u64(x, m));
  return out;
}

mpz_class exact_eval(const std::vector<mpz_class>& c, int64_t n) {
  // The index goes through a string because mpz_class has no long long constructor, and int64_t is
  // long long on some platforms.
  mpz_class acc = 0, x(std::to_string(n));
  for (size_t i = c.size(); i-- > 0;) acc = acc * x + c[i];
  return acc;
}

const std::string kReport = "; please report this recurrence";

}  // namespace

std::expected<ModularRecurrence, ModularHolonomicError> ModularRecurrence::create(
    std::vector<std::vector<mpz_class>> coeffs, std::vector<std::pair<mpz_class, mpz_class>> initial,
    std::vector<mpz_class> rhs, int64_t start) {
  // An order of at least 1 keeps J - 1 below from wrapping and gives values_mod a nonempty window.
  if (coeffs.size() < 2)
    return fail(K::InvalidInput, "a recurrence needs at least one shift: got " + std::to_string(coeffs.size()) +
                                     " coefficient polynomials, so the order would be 0");
  for (const auto& c : coeffs)
    if (c.empty())
      return fail(K::InvalidInput,
                  "every coefficient polynomial needs at least one coefficient; use [0] for a coefficient that is "
                  "identically zero");
  const size_t J = coeffs.size() - 1;
  if (std::all_of(coeffs.back().begin(), coeffs.back().end(), [](const mpz_class& x) { return x == 0; }))
    return fail(K::InvalidInput, "the leading coefficient a_" + std::to_string(J) +
                                     "(n) is the zero polynomial, so the relation never determines S(n+" +
                                     std::to_string(J) + "); drop the trailing coefficient and use the order-" +
                                     std::to_string(J - 1) + " recurrence it really is");
  if (initial.size() != J)
    return fail(K::InvalidInput, "an order-" + std::to_string(J) + " recurrence needs exactly " + std::to_string(J) +
                                     " initial values, got " + std::to_string(initial.size()));
  for (size_t i = 0; i < initial.size(); ++i) {
    if (initial[i].second == 0)
      return fail(K::InvalidInput, "initial value " + std::to_string(i) + " has a zero denominator");
    // Moves the sign to the numerator, so stored denominators are positive.
    if (initial[i].second < 0) {
      initial[i].first = -initial[i].first;
      initial[i].second = -initial[i].second;
    }
  }
  ModularRecurrence r;
  r.coeffs_ = std::move(coeffs);
  r.initial_ = std::move(initial);
  r.rhs_ = std::move(rhs);
  r.start_ = start;
  return r;
}

uint64_t ModularRecurrence::degree() const {
  uint64_t d = 0;
  // Degrees are taken from vector lengths, so trailing zero coefficients count: [1, 0, 0] has
  // degree 2. The right-hand side counts too.
  for (const auto& c : coeffs_) d = std::max<uint64_t>(d, c.empty() ? 0 : c.size() - 1);
  if (!rhs_.empty()) d = std::max<uint64_t>(d, rhs_.size() - 1);
  return d;
}

bool ModularRecurrence::is_homogeneous() const {
  // An empty rhs_ also counts as homogeneous, since all_of holds on an empty range.
  return std::all_of(rhs_.begin(), rhs_.end(), [](const mpz_class& x) { return x == 0; });
}

std::expected<uint64_t, ModularHolonomicError> ModularRecurrence::value_mod(int64_t n, uint64_t p, uint32_t k) const {
  // A successful call with one target yields exactly one residue, so index 0 exists.
  auto r = values_mod({n}, p, k);
  if (!r) return std::unexpected(r.error());
  return r->residues[0];
}

std::expected<ModularEvaluation, ModularHolonomicError> ModularRecurrence::values_mod(
    const std::vector<int64_t>& targets, uint64_t p, uint32_t k) const {
  if (k == 0) return fail(K::UnsupportedModulus, "precision k must be at least 1; p^0 = 1 has one residue and says nothing");
  if (!is_prime_u64(p))
    return fail(K::UnsupportedModulus, std::to_string(p) +
                                           " is not prime; the lifting argument this module rests on needs a prime "
                                           "power modulus, and v_p is not defined otherwise");
  uint64_t pk = 0;
  // Passing this check also bounds k by 62, because p >= 2, so the k + 16 used in the scan cannot
  // wrap.
  if (!prime_power_within_ceiling(p, k, pk))
    return fail(K::UnsupportedModulus, std::to_string(p) + "^" + std::to_string(k) +
                                           " does not fit the machine-word backend, whose ceiling is 2^62; reduce k, "
                                           "or use a smaller prime");
  if (targets.empty()) return fail(K::InvalidInput, "no target indices were given");
  for (size_t i = 0; i + 1 < targets.size(); ++i)
    if (targets[i] >= targets[i + 1])
      return fail(K::InvalidInput, "target indices must be strictly increasing, got " + s64(targets[i + 1]) +
                                       " after " + s64(targets[i]));
  if (targets[0] < start_)
    return fail(K::InvalidInput, "target index " + s64(targets[0]) + " is below start = " + s64(start_) +
                                     "; the recurrence is only run forwards");
  const int64_t J = int64_t(order());
  // Counts the steps that produce S(start + J) up to the last target. With start = 0, J = 2 and
  // last target 5 it is 5 - 0 - 2 + 1 = 4, for n = 0 to 3. A span of zero or less means the
  // initial values cover every target. 128 bits are needed because the difference of two int64_t
  // values can overflow.
  const __int128 span = __int128(targets.back()) - __int128(start_) - J + 1;
  const uint64_t steps = span > 0 ? uint64_t(std::min<__int128>(span, __int128(UINT64_MAX))) : 0;
  if (steps > kMaxForwardSteps)
    return fail(K::WorkLimit, "reaching index " + s64(targets.back()) + " from start = " + s64(start_) + " takes " +
                                  s128(span) + " forward steps, past the limit of " + std::to_string(kMaxForwardSteps));

  ModularEvaluation out;
  out.prime = p;
  out.modulus = pk;
  out.precision = k;
  out.steps = steps;
  // Singular scan: the valuations of a_J(n) over all steps fix the working precision.
  uint64_t loss = 0;
  if (steps > 0) {
    uint32_t ks = k;
    // Takes the largest exponent up to k + 16 that still fits a word. The extra digits let more
    // valuations be read from the residue, leaving fewer steps to the slower exact evaluation.
    for (uint32_t e = k; e <= k + 16; ++e) {
      uint64_t tmp = 0;
      if (prime_power_within_ceiling(p, e, tmp)) ks = e;
    }
    uint64_t pks = 0;
    prime_power_within_ceiling(p, ks, pks);
    const std::vector<uint64_t> lead = reduce_all(coeffs_.back(), pks);
    for (uint64_t s = 0; s < steps; ++s) {
      budget_poll();
      const int64_t n = start_ + int64_t(s);
      uint64_t r = horner(lead, reduce_index(n, pks), pks);
      uint64_t v = 0;
      // A nonzero residue mod p^ks has the same valuation as the integer a_J(n). For p = 3, r = 18
      // gives v = 2 and leaves r = 2.
      if (r != 0) {
        while (v < ks && r % p == 0) {
          r /= p;
          ++v;
        }
      }
      // A zero residue only says that p^ks divides a_J(n), which may be a large valuation or a
      // true zero, so the integer itself is computed to tell them apart.
      if (r == 0 || v >= ks) {
        mpz_class exact = exact_eval(coeffs_.back(), n);
        if (exact == 0)
          return fail(K::NotDetermined, "the leading coefficient a_" + s64(J) + "(n) vanishes at n = " + s64(n) +
                                            ", so the recurrence does not determine S(" + s128(__int128(n) + J) +
                                            ") from the terms before it — no modulus can repair that");
        v = 0;
        while (mpz_divisible_ui_p(exact.get_mpz_t(), p)) {
          exact /= mpz_class(std::to_string(p));
          ++v;
        }
      }
      if (v > 0) {
        ++out.n_singular;
        loss += v;
        // Records the step index n, not the index n + J of the term it produces. n_singular goes
        // on counting after the list is full.
        if (out.singular_indices.size() < 64) out.singular_indices.push_back(n);
      }
    }
  }
  if (loss >= (uint64_t(1) << 32))
    return fail(K::WorkLimit, "the singular steps of this recurrence cost " + std::to_string(loss) +
                                  " digits of p-adic precision at p = " + std::to_string(p) +
                                  ", far past any workable modulus");
  if (uint64_t(k) + loss > UINT32_MAX)
    return fail(K::WorkLimit, "the singular steps cost " + std::to_string(loss) +
                                  " digits of p-adic precision, so answering to " + std::to_string(p) + "^" +
                                  std::to_string(k) + " would need a working precision of " + std::to_string(k) +
                                  " + " + std::to_string(loss) + ", which overflows");
  // Each singular step divides by p^v and loses v digits, so the run starts with all of them added
  // to k. For p = 5, k = 2 and a total loss of 3, it works modulo 5^5 = 3125 to answer modulo 25.
  const uint32_t K_ = uint32_t(k + loss);
  uint64_t P = 0;
  if (!prime_power_within_ceiling(p, K_, P))
    return fail(K::WorkLimit, "the " + std::to_string(out.n_singular) + " singular step(s) cost " +
                                  std::to_string(loss) + " digits of p-adic precision, so answering to p^" +
                                  std::to_string(k) + " needs a working modulus of " + std::to_string(p) + "^" +
                                  std::to_string(K_) + ", which is past the machine-word backend's ceiling of 2^62");
  out.working_precision = K_;

  std::vector<uint64_t> window;
  for (const auto& [num, den] : initial_) {
    uint64_t inv = 0;
    // The inverse exists only if p does not divide the denominator; otherwise the initial value is
    // refused.
    if (!inverse_mod_u64(residue_u64(den, P), P, inv))
      return fail(K::NotDetermined, "initial value " + num.get_str() + "/" + den.get_str() +
                                        " has a denominator divisible by " + std::to_string(p) +
                                        ", so it is not a p-adic integer and has no residue mod " + std::to_string(p) +
                                        "^" + std::to_string(K_));
    window.push_back(mul_mod(residue_u64(num, P), inv, P));
  }
  size_t next = 0;
  // Targets inside the initial window need no step. Since targets strictly increase, the single
  // cursor next serves both this loop and the run. Reducing by pk is valid because p^k divides P.
  while (next < targets.size() && targets[next] < start_ + J) {
    out.residues.push_back(window[size_t(targets[next] - start_)] % pk);
    ++next;
  }
  std::vector<std::vector<uint64_t>> a;
  for (const auto& c : coeffs_) a.push_back(reduce_all(c, P));
  const std::vector<uint64_t> b = reduce_all(rhs_, P);
  // Counts the p-adic digits still correct in the newest term; it drops by v at each singular
  // step.
  int64_t precision = K_;
  constexpr uint64_t kChunk = 1024;
  std::vector<uint64_t> vs, pvs, units, prefix, invs;
  // Each chunk first splits its leading coefficients into a power of p and a unit, then inverts
  // all units together, then advances the window. This costs one extended Euclid per chunk instead
  // of one per step.
  for (uint64_t c0 = 0; c0 < steps; c0 += kChunk) {
    const uint64_t len = std::min(kChunk, steps - c0);
    vs.assign(len, 0);
    pvs.assign(len, 1);
    units.assign(len, 1);
    for (uint64_t j = 0; j < len; ++j) {
      budget_poll();
      const int64_t n = start_ + int64_t(c0 + j);
      uint64_t r = horner(a.back(), reduce_index(n, P), P);
      if (r == 0)
        return fail(K::NotDetermined, "the leading coefficient at n = " + s64(n) + " is 0 mod " + std::to_string(p) +
                                          "^" + std::to_string(K_) +
                                          " even though the scan budgeted a finite valuation for it" + kReport);
      // Splits r into pvs[j] * units[j] with the unit prime to p. For p = 3, r = 18 gives vs = 2,
      // pvs = 9 and unit 2.
      while (r % p == 0 && vs[j] < K_) {
        r /= p;
        pvs[j] *= p;
        ++vs[j];
      }
      units[j] = r;
    }
    prefix.assign(len + 1, 1);
    // prefix[j] is the product of the units before j, so prefix[len] covers the whole chunk and is
    // the one value inverted.
    for (uint64_t j = 0; j < len; ++j) prefix[j + 1] = mul_mod(prefix[j], units[j], P);
    uint64_t running = 0;
    if (!inverse_mod_u64(prefix[len], P, running))
      return fail(K::NotDetermined, "the unit part of a leading coefficient near n = " + s64(start_ + int64_t(c0)) +
                                        " is not invertible mod " + std::to_string(p) + "^" + std::to_string(K_) +
                                        "; this is an internal invariant violation, please report it");
    invs.assign(len, 0);
    // On entry running is the inverse of prefix[j + 1]. Multiplying by prefix[j] leaves the
    // inverse of units[j], and multiplying by units[j] prepares running for the next lower j. With
    // P = 7 and units 2, 3 the prefixes are 1, 2, 6 and running starts at 6; then invs[1] = 12 mod
    // 7 = 5, running = 18 mod 7 = 4, and invs[0] = 4.
    for (uint64_t j = len; j-- > 0;) {
      invs[j] = mul_mod(running, prefix[j], P);
      running = mul_mod(running, units[j], P);
    }
    for (uint64_t j = 0; j < len; ++j) {
      const int64_t n = start_ + int64_t(c0 + j);
      const uint64_t x = reduce_index(n, P);
      // z becomes rhs(n) minus the sum of a_i(n)S(n+i) for i < J, which equals a_J(n)S(n+J).
      uint64_t z = b.empty() ? 0 : horner(b, x, P);
      for (int64_t i = 0; i < J; ++i) {
        const uint64_t t = mul_mod(horner(a[size_t(i)], x, P), window[size_t(i)], P);
        // Subtraction mod P on unsigned words: when z < t, P - t is formed first so that nothing
        // wraps below zero.
        z = z >= t ? z - t : z + (P - t);
      }
      if (vs[j] > 0) {
        // The numerator must contain the whole power p^v for the quotient to be a p-adic integer.
        // The count below only serves the message, and it ends because z is nonzero here.
        if (z % pvs[j] != 0) {
          uint64_t vz = 0, zz = z;
          while (zz % p == 0 && vz < vs[j]) {
            zz /= p;
            ++vz;
          }
          return fail(K::NotDetermined, "at n = " + s64(n) + " the leading coefficient a_" + s64(J) + "(n) has v_" +
                                            std::to_string(p) + " = " + std::to_string(vs[j]) + " but the numerator has v_" +
                                            std::to_string(p) + " = " + std::to_string(vz) + ", so S(" +
                                            s128(__int128(n) + J) +
                                            ") is not a p-adic integer and has no residue mod a power of " +
                                            std::to_string(p));
        }
        // Plain integer division is exact here but costs v digits: with p = 5, z = 50 known mod
        // 125 and v = 1, the result 10 is known only mod 25. The power of p must go this way
        // because it has no inverse mod P; the unit is divided out afterwards.
        z /= pvs[j];
        precision -= int64_t(vs[j]);
      }
      const uint64_t s = mul_mod(z, invs[j], P);
      // Shifts the window so that window[i] is S(n + 1 + i) for the next step.
      window.erase(window.begin());
      window.push_back(s);
      if (next < targets.size() && targets[next] == n + J) {
        // Higher digits of s may already be wrong after singular steps, so only the residue mod
        // p^k is delivered.
        out.residues.push_back(s % pk);
        ++next;
      }
    }
  }
  // Checks that the run lost no more digits than the scan added up; if both agree, precision ends
  // at exactly k.
  if (precision < int64_t(k))
    return fail(K::NotDetermined, "the forward pass ended with " + std::to_string(precision) +
                                      " digits of p-adic precision at p = " + std::to_string(p) + ", below the " +
                                      std::to_string(k) + " the leading-coefficient scan budgeted for" + kReport);
  return out;
}

}  // namespace quorvane::holonomic

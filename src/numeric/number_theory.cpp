#include "numeric/number_theory.hpp"

#include <flint/fmpz.h>

#include "budget/budget.hpp"
#include "flint/integer.hpp"
#include "numeric/decimal_text.hpp"
#include "numeric/discrete_log.hpp"
#include "numeric/probable_prime.hpp"

namespace quorvane {

namespace {

using Failure = std::unexpected<NumberTheoryErrorKind>;

// n parsed and required to be positive.
NtResult<mpz_class> parse_positive(std::string_view text) {
  auto n = parse_decimal_integer(text);
  if (!n) return n;
  if (*n < 0) return Failure(NumberTheoryErrorKind::domain("expected a non-negative integer"));
  if (*n == 0) return Failure(NumberTheoryErrorKind::domain("expected a positive integer"));
  return n;
}

bool is_prime(const mpz_class& n) {
  if (n < 2) return false;
  const Fmpz f = fmpz_from_integer(n);
  return fmpz_is_prime(f.get()) != 0;
}

// The least non-negative residue.
mpz_class reduce(const mpz_class& a, const mpz_class& m) {
  mpz_class r;
  mpz_fdiv_r(r.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t());
  return r;
}

}  // namespace

NtResult<bool> nt_isprime(std::string_view text) {
  auto n = parse_decimal_integer(text);
  if (!n) return Failure(n.error());
  if (*n <= 0) return Failure(NumberTheoryErrorKind::domain("isprime expects a positive integer"));
  return is_prime(*n);
}

NtResult<std::string> nt_totient(std::string_view text) {
  auto n = parse_positive(text);
  if (!n) return Failure(n.error());
  // From our own factorisation: FLINT's totient would factor through the sieve's scratch file.
  auto f = factor_integer(*n);
  if (!f) return Failure(f.error());
  mpz_class phi = 1;
  for (const auto& [q, e] : f->factors) {
    mpz_class power;
    mpz_pow_ui(power.get_mpz_t(), q.get_mpz_t(), e - 1);
    phi *= power * (q - 1);
  }
  return integer_to_decimal(phi);
}

NtResult<IntegerFactors> nt_factorint(std::string_view text) {
  auto n = parse_decimal_integer(text);
  if (!n) return Failure(n.error());
  if (*n == 0) return Failure(NumberTheoryErrorKind::domain("factorint(0) is undefined"));
  return factor_integer(*n);
}

NtResult<std::string> nt_nextprime(std::string_view text, bool proved) {
  auto n = parse_decimal_integer(text);
  if (!n) return Failure(n.error());
  // A primality proof is one library call that cannot be stopped, and its time
  // grows with about the fifth power of the size (seconds at 1024 bits).
  constexpr size_t kMaxProvedBits = 1024;
  if (proved && mpz_sizeinbase(n->get_mpz_t(), 2) > kMaxProvedBits)
    return Failure(NumberTheoryErrorKind::cap(
        "nt_nextprime with proved=True is limited to n below 2^1024 (a primality proof cannot be interrupted)"));
  // The candidates one at a time, so that the budget is charged per candidate:
  // near 10^5000 a probable-prime test takes a sizeable fraction of a second
  // and thousands of candidates may come before the prime. Large candidates
  // pass a screen that polls within the test first (probable_prime.hpp), so
  // only a prime, or a rare pseudoprime, reaches the library's test.
  if (*n < 2) return std::string("2");
  mpz_class c = *n + (integer_is_odd(*n) ? 2 : 1);
  constexpr size_t kScreenedBits = 12288;  // below, one library test takes a few hundredths of a second
  const bool screened = mpz_sizeinbase(c.get_mpz_t(), 2) > kScreenedBits;
  for (;; c += 2) {
    if (auto stop = budget_tick(); !stop) throw BudgetExhausted(std::move(stop.error()));
    if (screened && !passes_prime_screen(c)) continue;
    const Fmpz f = fmpz_from_integer(c);
    if (fmpz_is_probabprime(f.get()) && (!proved || fmpz_is_prime(f.get()))) return fmpz_to_decimal(f);
  }
}

NtResult<int32_t> nt_jacobi(std::string_view a_text, std::string_view n_text) {
  auto a = parse_decimal_integer(a_text);
  if (!a) return Failure(a.error());
  auto n = parse_positive(n_text);
  if (!n) return Failure(n.error());
  if (*n == 1 || !integer_is_odd(*n))
    return Failure(NumberTheoryErrorKind::domain("Jacobi denominator must be odd and greater than 1"));
  const Fmpz fa = fmpz_from_integer(reduce(*a, *n)), fn = fmpz_from_integer(*n);
  return int32_t(fmpz_jacobi(fa.get(), fn.get()));
}

NtResult<std::string> nt_nthroot_mod(std::string_view a_text, uint64_t k, std::string_view p_text) {
  if (k == 0) return Failure(NumberTheoryErrorKind::invalid("root degree must be ≥ 1"));
  auto p = parse_positive(p_text);
  if (!p) return Failure(p.error());
  if (!is_prime(*p)) return Failure(NumberTheoryErrorKind::of(NumberTheoryErrorKind::NotPrime));
  auto a = parse_decimal_integer(a_text);
  if (!a) return Failure(a.error());
  const mpz_class r = reduce(*a, *p);
  if (k == 1) return integer_to_decimal(r);
  if (k == 2) {
    const Fmpz fr = fmpz_from_integer(r), fp = fmpz_from_integer(*p);
    Fmpz root;
    if (!fmpz_sqrtmod(root.get(), fr.get(), fp.get()))
      return Failure(NumberTheoryErrorKind::of(NumberTheoryErrorKind::NoSolution));
    return fmpz_to_decimal(root);
  }
  // Modulo 2 every power is the identity map, so a is its own root.
  if (*p == 2) return integer_to_decimal(r);
  const mpz_class order = *p - 1, kk(ulong{k});
  mpz_class g, e;
  mpz_gcd(g.get_mpz_t(), kk.get_mpz_t(), order.get_mpz_t());
  if (g != 1 || !mpz_invert(e.get_mpz_t(), kk.get_mpz_t(), order.get_mpz_t()))
    return Failure(NumberTheoryErrorKind::of(NumberTheoryErrorKind::UnsupportedRootDegree));
  mpz_class root;
  mpz_powm(root.get_mpz_t(), r.get_mpz_t(), e.get_mpz_t(), p->get_mpz_t());
  return integer_to_decimal(root);
}

NtResult<std::string> nt_discrete_log(std::string_view residue_text, std::string_view base_text,
                                      std::string_view modulus_text) {
  if (auto stop = budget_tick(); !stop) throw BudgetExhausted(std::move(stop.error()));
  auto m = parse_positive(modulus_text);
  if (!m) return Failure(m.error());
  if (*m == 1) return Failure(NumberTheoryErrorKind::domain("modulus must be at least 2"));
  if (!is_prime(*m)) return Failure(NumberTheoryErrorKind::of(NumberTheoryErrorKind::NotPrime));
  auto base = parse_decimal_integer(base_text);
  if (!base) return Failure(base.error());
  auto residue = parse_decimal_integer(residue_text);
  if (!residue) return Failure(residue.error());
  const mpz_class b = reduce(*base, *m), r = reduce(*residue, *m);
  const auto none = Failure(NumberTheoryErrorKind::of(NumberTheoryErrorKind::NoSolution));
  if (b == 0) {
    if (r == 0) return std::string("1");
    return none;
  }
  if (r == 0) return none;
  auto e = discrete_log_prime(r, b, *m);
  if (!e) return Failure(e.error());
  if (!*e) return none;
  return integer_to_decimal(**e);
}

NtResult<DirichletChi> DirichletChi::make(std::string_view text) {
  auto q = parse_positive(text);
  if (!q) return Failure(q.error());
  if (*q < 3 || !integer_is_odd(*q))
    return Failure(NumberTheoryErrorKind::domain("quadratic Dirichlet conductor must be odd and ≥ 3"));
  auto f = factor_integer(*q);
  if (!f) return Failure(f.error());
  for (const auto& [prime, e] : f->factors)
    if (e != 1) return Failure(NumberTheoryErrorKind::domain("conductor must be square-free"));
  return DirichletChi{*q};
}

NtResult<int32_t> DirichletChi::eval(std::string_view n) const { return nt_jacobi(n, conductor_text()); }

std::string DirichletChi::conductor_text() const { return integer_to_decimal(conductor); }

}  // namespace quorvane

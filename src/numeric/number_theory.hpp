#pragma once
// Integer number theory on decimal texts: every integer argument arrives as
// text and large results leave as text, so no word size limits them. Each
// operation parses its arguments in order and reports the first refusal.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "numeric/integer_factor.hpp"
#include "numeric/nt_error.hpp"

namespace quorvane {

template <class T>
using NtResult = std::expected<T, NumberTheoryErrorKind>;

NtResult<bool> nt_isprime(std::string_view n);
NtResult<std::string> nt_totient(std::string_view n);
NtResult<IntegerFactors> nt_factorint(std::string_view n);
NtResult<std::string> nt_nextprime(std::string_view n, bool proved);
NtResult<int32_t> nt_jacobi(std::string_view a, std::string_view n);
NtResult<std::string> nt_nthroot_mod(std::string_view a, uint64_t k, std::string_view p);
// The smallest e ≥ 0 with base^e ≡ residue; found by Pohlig–Hellman, not by scanning.
NtResult<std::string> nt_discrete_log(std::string_view residue, std::string_view base, std::string_view modulus);

// A quadratic Dirichlet character: χ(n) = (n | q) for an odd square-free conductor q ≥ 3.
struct DirichletChi {
  mpz_class conductor;

  static NtResult<DirichletChi> make(std::string_view conductor);
  NtResult<int32_t> eval(std::string_view n) const;
  std::string conductor_text() const;
};

}  // namespace quorvane

#pragma once
// Values of hypergeometric terms at summation limits that move with n:
// c(n, k) * F(n + s, k) at k = f*n + g as a hypergeometric term in n alone,
// coefficient(n) * W^n * prod Gamma(x*n + c)^e, passing through the zeros and
// poles that the rational part and the gamma factors have there.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "holonomic/hyper_term.hpp"

namespace quorvane::holonomic {

struct EndpointGamma {
  int64_t x = 0;
  mpq_class c;
  int32_t e = 0;
};

struct EndpointTerm {
  RatUniFrac coefficient;
  std::vector<EndpointGamma> gammas;
  mpq_class base = 1;  // W
};

struct EndpointValue {
  enum class Kind : uint8_t { Zero, Term, Refused };
  Kind kind = Kind::Zero;
  EndpointTerm term;
  std::string refusal;
};

EndpointValue endpoint_value(const QnkFrac& c, const HyperTerm& f, int64_t s, int64_t slope, int64_t offset);
// Appends v times m; a refusal returns its text.
std::optional<std::string> push_endpoint_term(std::vector<EndpointTerm>& terms, const EndpointValue& v,
                                              const RatUniFrac& m);
// (m, q): the largest m with (k - a)^m dividing p, and p / (k - a)^m.
std::pair<int64_t, QnPoly> root_multiplicity(const QnPoly& p, const RatUniFrac& a);
// q^t exactly; absent for |t| > 4096 or a negative power of zero.
std::optional<mpq_class> rational_pow(const mpq_class& q, int64_t t);
// p! for 0 <= p <= 4096 (callers bound p).
mpz_class small_factorial(int64_t p);

}  // namespace quorvane::holonomic

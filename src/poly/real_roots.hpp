#pragma once
// Real-root isolation of integer polynomials by the continued-fraction method
// (Descartes' rule of signs, integer shifts, halving), exact throughout.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/numbers.hpp"
#include "poly/errors.hpp"
#include "poly/unipoly.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane {

// lo = hi: the root itself. lo < hi: exactly one root of the squarefree part
// strictly inside. Ends are in lowest terms.
struct RootInterval {
  mpq_class lo;
  mpq_class hi;

  // Float views, rounded toward zero.
  double lo_f64() const;
  double hi_f64() const;
  // Decimal texts of numerator and denominator.
  std::pair<std::string, std::string> lo_exact() const;
  std::pair<std::string, std::string> hi_exact() const;
  bool operator==(const RootInterval&) const = default;
};

struct RealRootErrorKind {
  // WorkLimitExceeded: the isolation could not separate every root within
  // kIsolationItemLimit steps, or one of its shifts would pass
  // kMaxTransformBits; no partial list is returned as if complete.
  enum Variant : uint8_t { NotPolynomial, ZeroPolynomial, WorkLimitExceeded };
  Variant variant;
  std::optional<ConversionErrorKind> conversion;

  std::string code() const;
  std::string message() const;
  std::optional<std::string> remediation() const;
  errors::CodedError coded() const;
};

inline constexpr uint64_t kIsolationItemLimit = 500000;

std::expected<std::vector<RootInterval>, RealRootErrorKind> real_roots(ExprId expr, ExprId var, const ExprPool& pool);
std::expected<std::vector<RootInterval>, RealRootErrorKind> isolate_real_roots(const UniPoly& p);
std::expected<std::vector<RootInterval>, RealRootErrorKind> isolate_positive_roots(
    FmpzPoly P, uint64_t item_limit = kIsolationItemLimit);

// P without its repeated factors, leading coefficient positive; primitive when
// P had a repeated factor, P itself (content kept) when it had none. P is nonzero.
FmpzPoly squarefree_part(const FmpzPoly& P);
// q^deg(P) · P(p/q) for r = p/q in lowest terms: an integer with the sign of P(r).
mpz_class eval_denominator_cleared(const FmpzPoly& P, const mpq_class& r);

// Narrows an isolating interval by exact bisection to a width of at most
// 2^-bits (fewer halvings when the interval starts wide; unchanged when its
// ends show no sign change); lo = hi when a midpoint is the root.
RootInterval narrow_root(const UniPoly& p, const RootInterval& iv, uint32_t bits);
// narrow_root, then a ball around the narrowed interval.
ArbBall refine_root(const UniPoly& p, const RootInterval& iv, uint32_t prec);
ArbBall ball_from_interval(const mpq_class& l, const mpq_class& h, uint32_t prec);

}  // namespace quorvane

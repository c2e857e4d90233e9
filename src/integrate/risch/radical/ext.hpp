#pragma once
// K(θ)(y), y^n = a, over one tower level K(θ), K = Q(x): elements are
// polynomials in y of degree below n with tower coefficients, y^0 first. The
// derivation extends the level's by y'/y = a'/(n·a).
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "integrate/risch/tower/derivation.hpp"

namespace quorvane {

using RadicalElem = std::vector<TExpr>;

enum class RadicalExtError : uint8_t {
  ZeroDegree,    // n = 0
  ZeroRadicand,  // a = 0: y would be 0 and a'/a does not exist
  DegreeTooLarge,  // n past the dense size limit
};

struct RadicalExt {
  RatFn w;
  TExpr a;
  uint64_t n = 1;

  static std::expected<RadicalExt, RadicalExtError> make(RatFn w, TExpr a, uint64_t n);
};

RadicalElem radical_trimmed(RadicalElem s);
RadicalElem radical_add(const RadicalElem& s, const RadicalElem& t);
bool radical_elem_eq(const RadicalElem& s, const RadicalElem& t);
// Exactly n entries: s truncated or padded with zeros.
RadicalElem radical_to_dense(size_t n, const RadicalElem& s);
// The rational k/n as a tower element (n ≥ 1).
TExpr texpr_ratio(uint64_t n, uint64_t k);

// a·b reduced by y^n = u, as n dense entries (zeros kept).
RadicalElem dense_radical_mul(const TExpr& u, size_t n, const RadicalElem& a, const RadicalElem& b);
// a' as n dense entries; none when u = 0.
template <class Level>
std::optional<RadicalElem> dense_radical_derivative(const RatFn& w, const TExpr& u, size_t n, const RadicalElem& a);

RadicalElem radical_mul(const RadicalExt& ext, const RadicalElem& s, const RadicalElem& t);
template <class Level>
RadicalElem radical_derivative(const RadicalExt& ext, const RadicalElem& s);

extern template std::optional<RadicalElem> dense_radical_derivative<ExpLevel>(const RatFn&, const TExpr&, size_t,
                                                                             const RadicalElem&);
extern template std::optional<RadicalElem> dense_radical_derivative<LogLevel>(const RatFn&, const TExpr&, size_t,
                                                                             const RadicalElem&);
extern template RadicalElem radical_derivative<ExpLevel>(const RadicalExt&, const RadicalElem&);
extern template RadicalElem radical_derivative<LogLevel>(const RadicalExt&, const RadicalElem&);

}  // namespace quorvane

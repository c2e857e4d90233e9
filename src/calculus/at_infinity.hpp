#pragma once
// How the built-in functions behave as their argument tends to +-infinity:
// whether they grow at most like a power of the argument (so that any power
// of a vanishing exponential dominates them, which the most-rapidly-varying
// method assumes of everything it keeps as a coefficient), whether they are
// bounded on the real line (a bounded factor times a vanishing one
// vanishes), and their classical limits there. One row per function; the limit engine reads
// nothing about these functions elsewhere.
#include <optional>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

struct InfinityLimit {
  enum class Kind { None, Finite, PosInf, NegInf } kind = Kind::None;
  ExprId value{};  // the finite value
};

// The row of a one-argument function, or none for a function the table does
// not know (whose behaviour at infinity is then unknown).
struct AtInfinityRow {
  std::string_view name;
  bool power_bounded;  // |f(u)| <= C |u|^k for large |u| (on the real line)
  bool bounded;        // |f(u)| <= C for every real u
  // Limits as the argument tends to +infinity and to -infinity; `ExprId{}`
  // and the kinds PosInf / NegInf / None are filled in by `limit_at`.
  InfinityLimit (*at_pos)(ExprPool&);
  InfinityLimit (*at_neg)(ExprPool&);
};

const AtInfinityRow* at_infinity_row(std::string_view name);

// The remainder of Stirling's series, log Gamma(u) - ((u - 1/2) log u - u +
// log(2 pi)/2), as the limit engine writes it for u -> +infinity; its
// expansion there is sum B_2k / (2k (2k - 1) u^(2k - 1)).
inline constexpr std::string_view kLogGammaTail = "__loggamma_tail";
// The asymptotic factors of the functions with exponential growth or decay, as
// the limit engine writes them for |u| -> infinity:
//   erfc(u) = exp(-u^2) / (u sqrt(pi)) * T(u), T(u) ~ sum (-1)^k (2k-1)!! / (2u^2)^k  (u -> +infinity),
//   Ei(u)   = exp(u) / u * T(u),              T(u) ~ sum k! / u^k               (u -> +-infinity).
// Both tails tend to 1.
inline constexpr std::string_view kErfcTail = "__erfc_tail";
inline constexpr std::string_view kEiTail = "__ei_tail";

// The limit of f(u) as u -> +infinity (`positive`) or -infinity, when classical.
InfinityLimit function_limit_at_infinity(std::string_view name, bool positive, ExprPool& pool);

}  // namespace quorvane

#pragma once
// The Taylor model of an expression over a box: box variables become affine
// models, numbers enter as balls that contain them, sums and products fold
// their children, and every function head goes to its rule.
#include <gmpxx.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/pool.hpp"
#include "validated/taylor/series_rule.hpp"

namespace quorvane {

inline constexpr uint64_t kMaxTaylorOrder = 24;
// A model over n variables at order d holds up to C(n + d, d) terms; requests
// beyond this are refused before anything is allocated.
inline constexpr uint64_t kMaxTaylorTerms = 20000;

struct BoxInterval {
  ExprId var;
  Mpfr lo;
  Mpfr hi;
};

struct TaylorContext {
  std::vector<ExprId> vars;
  std::vector<Mpfr> centres;      // exact (lo + hi) / 2
  std::vector<Mpfr> half_widths;  // exact (hi - lo) / 2
  ExprPool* pool;
  std::unordered_map<uint32_t, TaylorModel> memo;
  uint64_t order;
  uint32_t prec;
};

std::expected<TaylorContext, ValidatedError> check_box(ExprPool& pool, const std::vector<BoxInterval>& box,
                                                       uint64_t order, uint32_t prec);
TmResult taylor_model_of(TaylorContext& ctx, ExprId id);
TmResult tm_pow_int(const TaylorModel& x, int64_t n);
// Why an integer exponent gets no model (|n| of 2^32 or more), or nothing.
std::optional<std::string> integer_exponent_refusal(const mpz_class& n);
TmResult tm_pow_real(const TaylorModel& x, const ArbBall& y);
TmResult tm_abs(const TaylorModel& x);

// (lo + hi) / 2 and (hi - lo) / 2 computed exactly (at the precision they need);
// none when that precision would be unreasonable.
std::optional<Mpfr> exact_midpoint(mpfr_srcptr lo, mpfr_srcptr hi);
std::optional<Mpfr> exact_half_width(mpfr_srcptr lo, mpfr_srcptr hi);

}  // namespace quorvane

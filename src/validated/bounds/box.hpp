#pragma once
// Boxes, enclosures and the options of the validated-bounds searches, and the
// three box operations they share: one Taylor-model enclosure of a box, the
// same for a sub-box of a search (where an unresolved box is split further),
// and the bisection rule.
#include <optional>
#include <vector>

#include "validated/taylor/taylor_eval.hpp"

namespace quorvane {

// One axis as a caller hands it in.
struct BoxAxis {
  ExprId var;
  double lo;
  double hi;
};

struct Enclosure {
  ArbBall ball;
  uint64_t subdivisions;
  bool budget_exhausted;
};

// A plain ball evaluation of an expression over a box, from a layer that has
// one; none when it has no ball. The searches intersect it with the Taylor-model
// enclosure, which is never wider than either then.
using PlainEnclosureFn = std::optional<ArbBall> (*)(ExprId expr, const ExprPool& pool,
                                                    const std::vector<BoxInterval>& box, uint32_t prec);

struct BoundOptions {
  uint64_t order = 6;
  double tol = 1e-9;
  uint64_t max_subdivisions = 2048;
  uint32_t prec = 128;
  PlainEnclosureFn plain = nullptr;
};

inline constexpr uint64_t kMaxSubdivisions = uint64_t(1) << 22;

// Refuses a precision outside 1..2^24, a tolerance that is NaN, negative or
// infinite, and a subdivision budget above kMaxSubdivisions.
std::expected<void, ValidatedError> check_options(const BoundOptions& o);

// The working box. Endpoints are held exactly: at max(prec, 53) bits a
// binary64 endpoint never moves, whatever the working precision.
std::vector<BoxInterval> to_box_intervals(const std::vector<BoxAxis>& axes, uint32_t prec);
Mpfr exact_endpoint(double v, uint32_t prec);

// The largest hi - lo over the axes, rounded upward to binary64; 0 without axes.
double box_width(const std::vector<BoxInterval>& box, uint32_t prec);

std::expected<ArbBall, ValidatedError> tm_enclosure(ExprId expr, ExprPool& pool, const std::vector<BoxInterval>& box,
                                                    uint64_t order, uint32_t prec);
// Nothing when the box is still wider than width_floor and the enclosure failed
// with a domain violation or an overflow: such a box is split further.
std::expected<std::optional<ArbBall>, ValidatedError> tm_enclosure_on_box(ExprId expr, ExprPool& pool,
                                                                          const std::vector<BoxInterval>& box,
                                                                          uint64_t order, double width_floor,
                                                                          uint32_t prec, PlainEnclosureFn plain = nullptr);
// (lo + hi)/2 rounded to nearest at a precision (at least prec) that holds
// both ends, so it never leaves [lo, hi].
Mpfr interval_midpoint(const Mpfr& lo, const Mpfr& hi, uint32_t prec);
// Splits the first widest axis at its midpoint; both halves share that point.
std::pair<std::vector<BoxInterval>, std::vector<BoxInterval>> bisect_box(const std::vector<BoxInterval>& box,
                                                                         uint32_t prec);

ValidatedError no_enclosure_error();

}  // namespace quorvane

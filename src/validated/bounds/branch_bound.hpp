#pragma once
// Rigorous bounds of an expression on a box by two one-sided Moore–Skelboe
// branch-and-bound searches. A search that runs out of its budget still returns
// a true (wide) bound, marked exhausted.
#include "validated/bounds/box.hpp"

namespace quorvane {

struct SearchBound {
  Mpfr bound;  // lower bound of the minimum, or upper bound of the maximum
  uint64_t subdivisions;
  bool exhausted;
};

std::expected<Enclosure, ValidatedError> bound_on_box(ExprId expr, ExprPool& pool, const std::vector<BoxAxis>& box,
                                                      const BoundOptions& options);
std::expected<Enclosure, ValidatedError> bound_on_box_checked(ExprId expr, ExprPool& pool,
                                                              const std::vector<BoxInterval>& box,
                                                              const BoundOptions& options);
// sign_stop: finish as soon as the global lower bound of the oriented function is > 0.
std::expected<SearchBound, ValidatedError> moore_skelboe_search(ExprId expr, ExprPool& pool,
                                                                const std::vector<BoxInterval>& box,
                                                                const BoundOptions& options, bool maximise,
                                                                bool sign_stop);

}  // namespace quorvane

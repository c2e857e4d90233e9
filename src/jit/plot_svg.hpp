#pragma once
// An SVG document with one polyline through the finite samples of an
// expression of one variable on [lo, hi], sampled with the shared double
// evaluator. Never fails: with no finite sample the document says so.
#include <cstdint>
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

inline constexpr uint64_t kMaxPlotPoints = 10000000;

std::string plot_svg(const ExprPool& pool, ExprId expr, ExprId var, uint32_t width, uint32_t height, double lo,
                     double hi, uint64_t n_pts, uint32_t padding);

}  // namespace quorvane

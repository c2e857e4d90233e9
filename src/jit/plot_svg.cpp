/*
 * Samples an expression at evenly spaced points, keeps the finite ones and scales them into a
 * padded box as one SVG polyline. Drawing has to wait until sampling is done, since the vertical
 * scale comes from the smallest and largest kept values. A dropped sample leaves no gap: the line
 * runs straight between its kept neighbours.
 */
#include "jit/plot_svg.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eval/float_eval.hpp"

namespace quorvane {

namespace {

std::string header(uint32_t w, uint32_t h) {
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">\n"
      "  <rect width=\"{0}\" height=\"{1}\" fill=\"#ffffff\"/>\n",
      w, h);
}

}  // namespace

std::string plot_svg(const ExprPool& pool, ExprId expr, ExprId var, uint32_t width, uint32_t height, double lo,
                     double hi, uint64_t n_pts, uint32_t padding) {
  // Fewer than three points become two, which keeps the divisor n - 1 at least 1. With n = 5 on
  // [0, 10] the samples are 0, 2.5, 5, 7.5 and 10.
  const uint64_t n = n_pts >= 3 ? std::min(n_pts, kMaxPlotPoints) : 2;
  std::vector<double> xs, ys;
  xs.reserve(n);
  ys.reserve(n);
  F64Bindings bindings{{var, lo}};
  for (uint64_t i = 0; i < n; ++i) {
    const double x = double(i) * (hi - lo) / double(n - 1) + lo;
    bindings[var] = x;
    std::optional<double> y = try_eval_f64(expr, bindings, pool);
    // A sample needs finite coordinates on both axes.
    if (y && std::isfinite(*y) && std::isfinite(x)) {
      xs.push_back(x);
      ys.push_back(*y);
    }
  }
  std::string doc = header(width, height);
  // Returning here also keeps the minimum and maximum below from being read out of an empty list.
  if (xs.empty())
    return doc + fmt::format(
                     "  <text x=\"{}\" y=\"{}\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">no finite "
                     "values</text>\n</svg>",
                     width / 2, height / 2);
  const auto [ymin_it, ymax_it] = std::minmax_element(ys.begin(), ys.end());
  const double ymin = *ymin_it, ymax = *ymax_it;
  // Halved ends keep the ranges finite when the ends lie far apart.
  const bool y_wide = !std::isfinite(ymax - ymin);
  double yrange = y_wide ? ymax * 0.5 - ymin * 0.5 : ymax - ymin;
  // A constant curve has no range to divide by; with 1.0 it lies along the top edge of the box.
  if (std::abs(yrange) < 1e-14) yrange = 1.0;
  const bool x_wide = !std::isfinite(hi - lo);
  double xrange = x_wide ? hi * 0.5 - lo * 0.5 : hi - lo;
  // lo == hi puts every point at the left edge instead of dividing 0 by 0.
  if (xrange == 0) xrange = 1.0;
  const double pad = padding, pw = double(width) - 2 * pad, ph = double(height) - 2 * pad;
  std::string points;
  for (size_t k = 0; k < xs.size(); ++k) {
    const double fx = x_wide ? (xs[k] * 0.5 - lo * 0.5) / xrange : (xs[k] - lo) / xrange;
    // SVG's y grows downwards, so the distance is taken from ymax. For ends of -1e308 and 1e308
    // the halved range is 1e308, and a sample of 0 gives 0.5e308 / 1e308 = 0.5.
    const double fy = y_wide ? (ymax * 0.5 - ys[k] * 0.5) / yrange : (ymax - ys[k]) / yrange;
    const double px = fx * pw + pad, py = fy * ph + pad;
    if (k) points += ' ';
    points += fmt::format("{:.2f},{:.2f}", px, py);
  }
  return doc + fmt::format(
                   "  <polyline points=\"{}\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" "
                   "stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n</svg>",
                   points);
}

}  // namespace quorvane

/*
 * Builds a list of sample points with a fixed step on first use and returns that same read-only
 * list on later calls.
 */
#include "integrate/algebraic/parametrize/grid.hpp"

namespace quorvane {

namespace {
constexpr double kGridStart = -6.0;
constexpr double kGridStep = 0.0731;
constexpr double kGridEnd = 6.0;
}  // namespace

const std::vector<double>& substitution_sample_grid() {
  static const std::vector<double> grid = [] {
    std::vector<double> g;
    for (double v = kGridStart; v < kGridEnd; v += kGridStep) g.push_back(v);
    return g;
  }();
  return grid;
}

}  // namespace quorvane

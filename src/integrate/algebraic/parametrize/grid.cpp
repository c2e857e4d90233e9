#include "integrate/algebraic/parametrize/grid.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"

namespace quorvane {

namespace {
constexpr double kGridStart = -6.0;
constexpr double kGridStep = 0.0731;
constexpr double kGridEnd = 6.0;
constexpr double kBoxInset = 0.12;
constexpr double kMinBoxWidth = 0.2;
constexpr std::size_t kMaxBoxes = 3;
}  // namespace

const std::vector<double>& substitution_sample_grid() {
  static const std::vector<double> grid = [] {
    std::vector<double> g;
    for (double v = kGridStart; v < kGridEnd; v += kGridStep) g.push_back(v);
    return g;
  }();
  return grid;
}

std::vector<SampleBox> build_grid_boxes(std::span<const double> points, const std::function<bool(double)>& accept) {
  std::vector<SampleBox> boxes;
  std::size_t i = 0;
  while (i < points.size()) {
    budget_poll();
    if (!accept(points[i])) {
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < points.size() && accept(points[last + 1])) ++last;
    const double s = points[i], l = points[last], c = kBoxInset * (l - s);
    if ((l - c) - (s + c) > kMinBoxWidth) boxes.emplace_back(s + c, l - c);
    i = last + 2;  // points[last + 1], if any, was refused
  }
  std::ranges::stable_sort(boxes, std::ranges::greater{}, [](const SampleBox& b) { return b.second - b.first; });
  if (boxes.size() > kMaxBoxes) boxes.resize(kMaxBoxes);
  return boxes;
}

std::vector<SampleBox> proper_boxes(std::vector<SampleBox> boxes) {
  std::erase_if(boxes, [](const SampleBox& b) {
    return !std::isfinite(b.first) || !std::isfinite(b.second) || !(b.second > b.first);
  });
  return boxes;
}

}  // namespace quorvane

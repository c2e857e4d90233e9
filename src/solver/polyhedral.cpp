/*
 * Compares two bounds on the root count of two bivariate polynomials, from their exponents alone.
 * Exponents become lattice points, each point set shrinks to its hull, and the areas of the hulls
 * and of their pairwise sum give the mixed volume, which is then held against the product of the
 * degrees. Areas stay doubled, in 128-bit integers, so nothing is rounded.
 */
#include "solver/polyhedral.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "solver/homotopy_plan.hpp"

namespace quorvane::solver {

namespace {

using Wide = __int128;

Wide cross(Point2 o, Point2 a, Point2 b) {
  return Wide(a.x - o.x) * Wide(b.y - o.y) - Wide(a.y - o.y) * Wide(b.x - o.x);
}

// Twice the area of a polygon with its vertices in order.
Wide twice_area(const std::vector<Point2>& p) {
  if (p.size() < 3) return 0;
  Wide s = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    const Point2& a = p[k];
    const Point2& b = p[(k + 1) % p.size()];
    s += Wide(a.x) * Wide(b.y) - Wide(a.y) * Wide(b.x);
  }
  return s < 0 ? -s : s;
}

}  // namespace

std::vector<Point2> convex_hull_2d(std::vector<Point2> points) {
  // The chains need lexicographic order, and duplicates must be adjacent for unique to drop them.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() <= 2) return points;
  std::vector<Point2> hull;
  auto chain = [&](auto begin, auto end) {
    const size_t base = hull.size();
    for (auto it = begin; it != end; ++it) {
      while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), *it) <= 0) hull.pop_back();
      hull.push_back(*it);
    }
    // A chain's last point is the first of the other chain, so it is dropped here to appear once.
    hull.pop_back();
  };
  chain(points.begin(), points.end());
  chain(points.rbegin(), points.rend());
  return hull;
}

uint64_t mixed_volume_2d(const std::vector<Point2>& s1, const std::vector<Point2>& s2) {
  const std::vector<Point2> p = convex_hull_2d(s1), q = convex_hull_2d(s2);
  if (p.empty() || q.empty()) return 0;
  std::vector<Point2> sums;
  for (const Point2& a : p)
    for (const Point2& b : q) sums.push_back({a.x + b.x, a.y + b.y});
  // For x·y + x and x·y + y + 2 the doubled areas are 6 − 1 − 1 = 4, so the result is 2, below the
  // degree product 4.
  const Wide twice = twice_area(convex_hull_2d(std::move(sums))) - twice_area(p) - twice_area(q);
  return uint64_t(twice / 2);  // a mixed volume is a non-negative integer
}

std::vector<Point2> support_with_origin(const ideal::GbPoly& p) {
  std::vector<Point2> s{{0, 0}};
  for (const auto& [e, c] : p.terms) s.push_back({int64_t(e[0]), int64_t(e[1])});
  return s;
}

std::optional<uint64_t> mixed_volume(const std::vector<ideal::GbPoly>& polys) {
  if (polys.size() != 2 || polys[0].n_vars != 2 || polys[1].n_vars != 2) return std::nullopt;
  if (polys[0].is_zero() || polys[1].is_zero()) return std::nullopt;
  return mixed_volume_2d(support_with_origin(polys[0]), support_with_origin(polys[1]));
}

bool polyhedral_preferred(const std::vector<ideal::GbPoly>& polys) {
  const auto m = mixed_volume(polys);
  // A zero polynomial has no mixed volume here, so it is never preferred.
  if (!m || *m == 0) return false;
  const uint64_t d1 = std::max<uint64_t>(total_degree(polys[0]), 1);
  const uint64_t d2 = std::max<uint64_t>(total_degree(polys[1]), 1);
  return Wide(*m) < Wide(d1) * Wide(d2);
}

}  // namespace quorvane::solver

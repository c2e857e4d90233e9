#pragma once
// Newton polygons of two polynomials in two variables and their mixed volume.
// The supports are taken together with the origin, so the mixed volume bounds
// the isolated roots in all of C², those on the coordinate axes included (a
// bound from the torus alone would miss them: x·y + x, x·y + y + 2 has the
// root (0, −2)). Exact integer geometry.
#include <cstdint>
#include <optional>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::solver {

struct Point2 {
  int64_t x = 0, y = 0;
  auto operator<=>(const Point2&) const = default;
};

// Vertices counter-clockwise from the lexicographically smallest, collinear
// points dropped; at most two distinct points are returned as they are.
std::vector<Point2> convex_hull_2d(std::vector<Point2> points);
// area(P + Q) − area(P) − area(Q) of the hulls of two point sets.
uint64_t mixed_volume_2d(const std::vector<Point2>& s1, const std::vector<Point2>& s2);

// The exponent points of p (two slots) with the origin added.
std::vector<Point2> support_with_origin(const ideal::GbPoly& p);

// Present only for two polynomials over two variables.
std::optional<uint64_t> mixed_volume(const std::vector<ideal::GbPoly>& polys);
// Two polynomials in two variables whose mixed volume m is non-zero and below
// the Bézout number (a zero polynomial counting degree 1).
bool polyhedral_preferred(const std::vector<ideal::GbPoly>& polys);

}  // namespace quorvane::solver

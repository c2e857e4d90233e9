#pragma once
// One lifting step of the CAD: the cylinder over a sample point cut at the
// real roots of the next level's basis polynomials, with a rational sample in
// every open cell (sector) and the exact root of every section.
#include <vector>

#include "poly/multipoly.hpp"
#include "real/cad_error.hpp"
#include "real/sample_point.hpp"

namespace quorvane::real {

struct Cell {
  bool section = false;
  mpq_class sample;   // sectors
  RootInterval root;  // sections: the only root of the carrier in it; its ends are not roots
};

struct Cylinder {
  FmpzPoly carrier;         // squarefree; every section is one of its roots
  std::vector<Cell> cells;  // ascending
};

// `polys` use slots up to k (the point has k coordinates). A polynomial that
// vanishes identically at the point is refused when `well_oriented` is asked:
// its roots would bound the cells of a further level.
CadResult<Cylinder> lift_over(SamplePoint& point, const std::vector<MultiPoly>& polys, bool well_oriented);

// The simplest rational strictly between a < b (fewest continued-fraction terms).
mpq_class simplest_between(const mpq_class& a, const mpq_class& b);

}  // namespace quorvane::real

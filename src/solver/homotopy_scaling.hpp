#pragma once
// Balancing a system before tracking. A system whose roots lie far from the
// unit circle, or whose coefficients span many orders of magnitude (the
// product (x − 1)…(x − 12), x² − 10⁻²⁰), makes the γ-homotopy reach its roots
// only within a few units in the last place of t = 1. Substituting
// x_j = 2^(k_j)·u_j and multiplying equation i by 2^(m_i), with the exponents
// fitted by least squares so that every coefficient is as close to 1 as they
// allow, puts the roots near the unit circle. Powers of two keep the scaled
// coefficients exact and the way back x_j = 2^(k_j)·u_j free of rounding.
#include <vector>

#include "ideal/gbpoly.hpp"
#include "solver/homotopy_kernels.hpp"

namespace quorvane::solver {

struct SystemScaling {
  std::vector<int> variable;  // k_j
  std::vector<int> equation;  // m_i
};

SystemScaling balance_system(const std::vector<ideal::GbPoly>& f);

// The system in u: F_i(2^k·u)·2^(m_i), exactly.
std::vector<ideal::GbPoly> scaled_system(const std::vector<ideal::GbPoly>& f, const SystemScaling& s);

// x_j = 2^(k_j)·u_j.
CxVec unscaled_point(const CxVec& u, const SystemScaling& s);

// u_j = x_j / 2^(k_j): the coordinates in which distances between roots are
// measured against the size of the roots.
std::vector<double> scaled_coordinates(const std::vector<double>& x, const SystemScaling& s);

}  // namespace quorvane::solver

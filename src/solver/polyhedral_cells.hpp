#pragma once
// The polyhedral start of two equations in two variables. A system Q with the
// supports of F (each with the origin added) and random complex coefficients
// has exactly as many roots in C² as the mixed volume, all off the axes. They
// are found by lifting the supports at random: every mixed cell of the induced
// subdivision (a pair of edges, one per support, with a common inner normal
// (α, 1)) gives a binomial system whose |det| roots are known in closed form,
// and the homotopy
//   H_i(y, τ) = Σ_a c_a·y^a·exp(e_a·s0·(1 − τ)),   e_a = ⟨a, α⟩ + ω(a) − min ≥ 0,
// carries them from that binomial system (τ = 0, where every other term has
// died away) to Q (τ = 1). A linear γ-homotopy then carries Q's roots to F's.
#include <cstdint>
#include <optional>
#include <vector>

#include "ideal/gbpoly.hpp"
#include "solver/homotopy_kernels.hpp"
#include "solver/homotopy_tracker.hpp"

namespace quorvane::solver {

struct MixedCell {
  std::vector<std::vector<double>> lift;  // e_a per equation, in the order of Q's terms; 0 on the cell's edge
  double s0 = 0;                          // log of the starting t
  std::vector<CxVec> start_points;        // the |det| distinct roots of the cell's binomials
};

struct PolyhedralStart {
  std::vector<CxTerms> system;  // Q
  std::vector<MixedCell> cells;
};

// Absent when the cells found do not account for exactly `mixed_volume`
// start points (a tie of the random lifting), or when the supports are too
// large for the search of cells: the caller then takes the total-degree start.
std::optional<PolyhedralStart> polyhedral_start(const ideal::GbPoly& f1, const ideal::GbPoly& f2,
                                                uint64_t mixed_volume, uint64_t seed);

class CellHomotopy final : public Homotopy {
 public:
  CellHomotopy(const std::vector<CxTerms>& system, const MixedCell& cell) : system_(system), cell_(cell) {}
  CxVec residual(const CxVec& y, double tau) const override;
  CxMat jacobian(const CxVec& y, double tau) const override;
  CxVec dhdt(const CxVec& y, double tau) const override;
  double term_scale(const CxVec& y, double tau) const override;

 private:
  double weight(size_t i, size_t a, double tau) const;
  const std::vector<CxTerms>& system_;
  const MixedCell& cell_;
};

}  // namespace quorvane::solver

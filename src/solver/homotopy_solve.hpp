#pragma once
// Numerical solving of a square polynomial system by homotopy continuation:
// the system is balanced (homotopy_scaling.hpp), every start path is
// tracked; endpoints that are real are polished, refined by Newton past
// doubles (which separates simple roots doubles cannot tell apart) and
// proven in balls where the Krawczyk test succeeds; two proven points are one root only when their
// boxes say so, and the endpoints near a multiple root merge into one
// unproven cluster whose paths count its multiplicity. Several paths on one
// proven root, or a regular endpoint a little off the real line, may hide
// real roots closer than doubles resolve: Newton past doubles, deflated by
// the roots proven so far, looks for them, and each found is proven in its
// own box. Results are sorted by
// coordinates. Paths that fail are counted, not hidden: the caller reports
// them. A single equation in one variable takes its real roots from exact
// isolation instead (homotopy_univariate.hpp). Equations whose solutions are
// not finite are refused: when a path ends anywhere but at a proven simple
// root, a Gröbner basis decides the dimension, and when the lex basis is in
// shape position (homotopy_shape.hpp) the real solutions are taken from it
// exactly in place of the paths' answer, so that no point is returned real
// (nor a multiplicity stated) without proof.
#include <cstdint>
#include <expected>
#include <vector>

#include "kernel/pool.hpp"
#include "solver/homotopy_certify.hpp"
#include "solver/homotopy_opts.hpp"

namespace quorvane::solver {

struct NumericalSolutions {
  std::vector<CertifiedSolution> solutions;  // ascending by coordinates
  uint64_t paths = 0;       // start paths tracked
  uint64_t failed = 0;      // paths that did not reach t = 1, or reached it away from a finite root
  uint64_t diverged = 0;    // paths that ran off to infinity: a root at infinity, or a very large one
  uint64_t unpolished = 0;  // real endpoints whose polish failed (a singular or missed root may hide there)
  uint64_t jumped = 0;      // paths that ended on a regular root another path had reached
  uint64_t singular = 0;    // paths that ended near a multiple root: approximated, never certified
  // Points returned without a proof from one regular path each: a real root,
  // or a complex pair too near the real line to tell from one.
  uint64_t unproven = 0;
  // Real roots of the system's radical, each enclosed by exact isolation, that
  // no box certifies for the system: its multiple roots, whose multiplicities
  // are not reported (HomotopyOpts::enclose_every_point).
  uint64_t enclosed_multiple = 0;
  // Unproven solutions that several paths reached: a multiple root, as many
  // paths as its multiplicity when every path to it arrived.
  struct Cluster {
    std::vector<double> coordinates;
    uint64_t paths = 0;
    // Proven exactly (a single equation in one variable, or a system reduced
    // exactly) that one root of this multiplicity is there; otherwise the
    // paths may as well have ended at several roots too close to tell apart.
    bool multiplicity_proven = false;
  };
  std::vector<Cluster> clusters;  // in the order of the solutions' discovery
};

std::expected<NumericalSolutions, HomotopyError> solve_numerical(const std::vector<ExprId>& equations,
                                                                 const std::vector<ExprId>& vars,
                                                                 const ExprPool& pool, const HomotopyOpts& opts);

}  // namespace quorvane::solver

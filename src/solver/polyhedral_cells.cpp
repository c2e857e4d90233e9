#include "solver/polyhedral_cells.hpp"

#include <cmath>
#include <numeric>
#include <utility>

#include "budget/budget.hpp"
#include "solver/polyhedral.hpp"

namespace quorvane::solver {

namespace {

// splitmix64: a fixed, portable stream from the call's seed.
struct Stream {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double unit() { return double(next() >> 11) * 0x1.0p-53; }
};

constexpr int64_t kMaxCellExponent = int64_t(1) << 20;

struct Lifted {
  std::vector<Point2> points;
  std::vector<double> omega;
};

Cx cx_div(Cx a, Cx b) {
  const double d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

Cx cx_exp(double modulus_log, double angle) {
  const double m = std::exp(modulus_log);
  return {m * std::cos(angle), m * std::sin(angle)};
}

// The |D| distinct solutions of y^u = r1, y^v = r2 (D = det(u; v) ≠ 0):
// y = exp(z) with (u; v)·z = (log r1 + 2πi·k1, log r2 + 2πi·k2); two choices
// of k give the same y exactly when they differ by an integer combination of
// the columns (u.x, v.x) and (u.y, v.y). That lattice has the triangular basis
// (g, ·), (0, |D|/g) with g = gcd(u.x, u.y), so k1 < g, k2 < |D|/g lists each
// solution once (edges with a common factor included).
std::vector<CxVec> binomial_roots(Point2 u, Point2 v, Cx r1, Cx r2) {
  const int64_t d = u.x * v.y - u.y * v.x;
  const int64_t n = d < 0 ? -d : d;
  const int64_t g = std::gcd(u.x, u.y);
  const double l1 = std::log(std::hypot(r1.re, r1.im)), l2 = std::log(std::hypot(r2.re, r2.im));
  const double t1 = std::atan2(r1.im, r1.re), t2 = std::atan2(r2.im, r2.re);
  const double dd = double(d);
  std::vector<CxVec> roots;
  for (int64_t k1 = 0; k1 < g; ++k1)
    for (int64_t k2 = 0; k2 < n / g; ++k2) {
      budget_poll();
      const double a1 = t1 + 6.283185307179586 * double(k1), a2 = t2 + 6.283185307179586 * double(k2);
      roots.push_back({cx_exp((l1 * v.y - l2 * u.y) / dd, (a1 * v.y - a2 * u.y) / dd),
                       cx_exp((l2 * u.x - l1 * v.x) / dd, (a2 * u.x - a1 * v.x) / dd)});
    }
  return roots;
}

double value(const Lifted& s, size_t k, double ax, double ay) {
  return double(s.points[k].x) * ax + double(s.points[k].y) * ay + s.omega[k];
}

enum class Verdict { Cell, NotCell, Tie };

// Whether the two chosen points of each support are exactly the minimisers
// of ⟨p, α⟩ + ω(p); the lifts of the whole support, measured from that minimum.
Verdict check(const Lifted& s, size_t i, size_t j, double ax, double ay, std::vector<double>& lift) {
  const double beta = value(s, i, ax, ay);
  const double margin = 1e-9 * (1 + std::fabs(beta) + std::fabs(ax) + std::fabs(ay));
  lift.assign(s.points.size(), 0);
  for (size_t k = 0; k < s.points.size(); ++k) {
    if (k == i || k == j) continue;
    lift[k] = value(s, k, ax, ay) - beta;
    if (lift[k] < -margin) return Verdict::NotCell;
    if (lift[k] <= margin) return Verdict::Tie;
  }
  return Verdict::Cell;
}

}  // namespace

std::optional<PolyhedralStart> polyhedral_start(const ideal::GbPoly& f1, const ideal::GbPoly& f2,
                                                uint64_t mixed_volume, uint64_t seed) {
  Stream rng{seed ^ 0x5DEECE66DULL};
  PolyhedralStart start;
  std::vector<Lifted> supports;
  for (const ideal::GbPoly* f : {&f1, &f2}) {
    std::vector<Point2> pts;
    for (const Point2& p : support_with_origin(*f))
      if (std::find(pts.begin(), pts.end(), p) == pts.end()) pts.push_back(p);
    Lifted l{pts, {}};
    CxTerms q;
    for (const Point2& p : pts) {
      l.omega.push_back(rng.unit());
      const double angle = 6.283185307179586 * rng.unit();
      q.push_back({{uint32_t(p.x), uint32_t(p.y)}, {std::cos(angle), std::sin(angle)}});
    }
    supports.push_back(std::move(l));
    start.system.push_back(std::move(q));
  }
  const Lifted &s1 = supports[0], &s2 = supports[1];
  // Every pair of points of one support against every pair of the other:
  // past this many candidate cells the total-degree start is cheaper.
  const double pairs = double(s1.points.size()) * double(s1.points.size()) * double(s2.points.size()) *
                       double(s2.points.size()) / 4;
  if (pairs > 4e6) return std::nullopt;
  // Determinants of edge directions stay far inside 64 bits.
  for (const Lifted* l : {&s1, &s2})
    for (const Point2& p : l->points)
      if (p.x > kMaxCellExponent || p.y > kMaxCellExponent) return std::nullopt;
  uint64_t found = 0;
  for (size_t i1 = 0; i1 < s1.points.size(); ++i1)
    for (size_t j1 = i1 + 1; j1 < s1.points.size(); ++j1)
      for (size_t i2 = 0; i2 < s2.points.size(); ++i2)
        for (size_t j2 = i2 + 1; j2 < s2.points.size(); ++j2) {
          budget_poll();
          const Point2 u{s1.points[j1].x - s1.points[i1].x, s1.points[j1].y - s1.points[i1].y};
          const Point2 v{s2.points[j2].x - s2.points[i2].x, s2.points[j2].y - s2.points[i2].y};
          const int64_t det = u.x * v.y - u.y * v.x;
          if (det == 0) continue;
          // ⟨u, α⟩ = ω(i) − ω(j) on both edges.
          const double b1 = s1.omega[i1] - s1.omega[j1], b2 = s2.omega[i2] - s2.omega[j2];
          const double ax = (b1 * double(v.y) - b2 * double(u.y)) / double(det);
          const double ay = (b2 * double(u.x) - b1 * double(v.x)) / double(det);
          MixedCell cell;
          cell.lift.resize(2);
          const Verdict c1 = check(s1, i1, j1, ax, ay, cell.lift[0]);
          if (c1 == Verdict::Tie) return std::nullopt;
          if (c1 == Verdict::NotCell) continue;
          const Verdict c2 = check(s2, i2, j2, ax, ay, cell.lift[1]);
          if (c2 == Verdict::Tie) return std::nullopt;
          if (c2 == Verdict::NotCell) continue;
          double least = INFINITY;
          for (const auto& l : cell.lift)
            for (double e : l)
              if (e > 0) least = std::min(least, e);
          // exp(least·s0) ≈ 1e-16: every other term is below rounding at τ = 0.
          cell.s0 = std::isfinite(least) ? -36.8 / least : -1;
          const auto& q = start.system;
          const Cx r1 = cx_div(Cx{-1, 0} * q[0][i1].coef, q[0][j1].coef);
          const Cx r2 = cx_div(Cx{-1, 0} * q[1][i2].coef, q[1][j2].coef);
          cell.start_points = binomial_roots(u, v, r1, r2);
          found += cell.start_points.size();
          start.cells.push_back(std::move(cell));
        }
  if (found != mixed_volume) return std::nullopt;
  return start;
}

double CellHomotopy::weight(size_t i, size_t a, double tau) const {
  const double e = cell_.lift[i][a];
  return e == 0 ? 1.0 : std::exp(e * cell_.s0 * (1 - tau));
}

CxVec CellHomotopy::residual(const CxVec& y, double tau) const {
  CxVec r(system_.size());
  for (size_t i = 0; i < system_.size(); ++i)
    for (size_t a = 0; a < system_[i].size(); ++a) {
      const CxTerm& t = system_[i][a];
      r[i] = r[i] + weight(i, a, tau) * (t.coef * cx_pow(y[0], t.exps[0]) * cx_pow(y[1], t.exps[1]));
    }
  return r;
}

CxMat CellHomotopy::jacobian(const CxVec& y, double tau) const {
  CxMat m(system_.size(), CxVec(2));
  for (size_t i = 0; i < system_.size(); ++i)
    for (size_t a = 0; a < system_[i].size(); ++a) {
      const CxTerm& t = system_[i][a];
      const Cx c = weight(i, a, tau) * t.coef;
      if (t.exps[0]) m[i][0] = m[i][0] + double(t.exps[0]) * (c * cx_pow(y[0], t.exps[0] - 1) * cx_pow(y[1], t.exps[1]));
      if (t.exps[1]) m[i][1] = m[i][1] + double(t.exps[1]) * (c * cx_pow(y[0], t.exps[0]) * cx_pow(y[1], t.exps[1] - 1));
    }
  return m;
}

CxVec CellHomotopy::dhdt(const CxVec& y, double tau) const {
  CxVec r(system_.size());
  for (size_t i = 0; i < system_.size(); ++i)
    for (size_t a = 0; a < system_[i].size(); ++a) {
      const CxTerm& t = system_[i][a];
      const double rate = -cell_.lift[i][a] * cell_.s0 * weight(i, a, tau);
      r[i] = r[i] + rate * (t.coef * cx_pow(y[0], t.exps[0]) * cx_pow(y[1], t.exps[1]));
    }
  return r;
}

double CellHomotopy::term_scale(const CxVec& y, double tau) const {
  double scale = 1;
  const double m0 = std::hypot(y[0].re, y[0].im), m1 = std::hypot(y[1].re, y[1].im);
  for (size_t i = 0; i < system_.size(); ++i) {
    double s = 0;
    for (size_t a = 0; a < system_[i].size(); ++a) {
      const CxTerm& t = system_[i][a];
      s += weight(i, a, tau) * std::pow(m0, double(t.exps[0])) * std::pow(m1, double(t.exps[1]));
    }
    scale = std::max(scale, s);
  }
  return scale;
}

}  // namespace quorvane::solver

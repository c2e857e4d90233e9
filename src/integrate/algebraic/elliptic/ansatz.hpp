#pragma once
// What the poles of the weight B add to the genus-one ansatz of ∫ B·√P: the
// characteristic n = 1/sin²φ(a) of a third-kind term for each real pole a,
// and logarithms at a partner point (a second point where sin²φ takes the
// same value). The search runs in doubles; every point and characteristic
// that enters a term is exact, confirmed exactly or at 128 bits.
#include <optional>
#include <vector>

#include "integrate/algebraic/elliptic/legendre.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The real roots of D where N does not vanish, none within 1e-6 of another;
// a root that is not recognised exactly is left out.
std::vector<ExactPoint> real_poles_of_weight(const QPoly& n, const QPoly& d, ExprPool& pool);

struct Characteristic {
  ExactPoint pole;
  double n;
  ExprId exact;  // 1/sin²φ(a)
};

// For each pole away from the roots of P (1e-7): n = 1/sin²φ(a) when finite,
// and not 1 (1e-9).
std::vector<Characteristic> third_kind_characteristics(const std::vector<ExactPoint>& poles,
                                                       const std::vector<double>& roots_of_p, ExprId phi, ExprId x,
                                                       ExprPool& pool);

// For each characteristic, the first point t ≠ a of a scan of [−40, 40]
// where sin²φ(t) = sin²φ(a), refined by bisection and confirmed exactly;
// a pole without one contributes nothing.
std::vector<ExactPoint> partner_points(const std::vector<Characteristic>& chars, ExprId phi, ExprId x, ExprPool& pool);

// log(x − p) and, where √P(p) > 0, log(√P + √P(p)), with p exact.
std::vector<ExprId> log_terms_at_point(ExprId s, ExprId x, ExprPool& pool, const ExactPoint& p);

}  // namespace quorvane

#pragma once
// How strongly a candidate antiderivative F is known to satisfy F' = f:
// symbolically (the residual simplifies to zero), by a rigorous bound of the
// residual on every caller-given box, or only by floating-point agreement at
// sample points. The caller states the weakest strength it accepts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

using F64Evaluator = std::function<std::optional<double>(double)>;

struct ResidualTarget {
  ExprId f;
  F64Evaluator evaluator;  // empty: f is evaluated directly
};

struct CertificationRequest {
  std::vector<double> abscissae;
  std::vector<std::pair<double, double>> boxes;
  std::function<bool(double)> in_domain;  // empty: every abscissa
};

struct CertificationOptions {
  uint32_t box_mode = 1;  // 0 points only, 1 boxes then points, 2 boxes required
  uint64_t order = 6;
  double tol = 1e-9;
  uint64_t max_subdivisions = 2048;
  uint64_t max_failed_boxes = 8;
  uint32_t prec = 128;
  double tolerance = 1e-8;
  uint64_t min_points = 3;
  bool symbolic = true;
  bool egraph = false;
  uint8_t required_level = 0;
};

struct CertifiedBox {
  double lo, hi, bound;
};

namespace residual {
struct SymbolicZero {};
// Every supplied box is covered by certified pieces.
struct BoxesCertified {
  std::vector<CertifiedBox> boxes;
  double largest_bound;
  uint64_t points;
  double tolerance;
};
struct NumericallyChecked {
  uint64_t points;
  double tolerance;
};
struct Mismatch {
  double at, deviation, tolerance;
};
struct NotDifferentiable {};
struct TooFewPoints {
  uint64_t count, min_points;
};
struct WeakerThanRequired {
  uint8_t achieved, required;
};
struct BoxFailure {
  std::string message;
};
struct Refused {
  std::variant<NotDifferentiable, TooFewPoints, WeakerThanRequired, BoxFailure> reason;
};
}  // namespace residual

using ResidualCertificate = std::variant<residual::SymbolicZero, residual::BoxesCertified,
                                         residual::NumericallyChecked, residual::Mismatch, residual::Refused>;

// Whether e is a number node of value zero (no simplification is tried).
bool is_zero_number(ExprId e, const ExprPool& pool);

// True for the three accepted outcomes.
bool is_accepted(const ResidualCertificate& c);

ResidualCertificate certify_residual_on_boxes(ExprId big_f, const ResidualTarget& target, ExprId x,
                                              const CertificationRequest& request, const CertificationOptions& options,
                                              ExprPool& pool);

// e at x = t in binary64 with the primitive registry's functions; none for
// any other free symbol or an evaluation failure.
std::optional<double> eval_f64_with_registry(ExprId e, ExprId x, const ExprPool& pool, double t);

}  // namespace quorvane

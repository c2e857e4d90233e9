#pragma once
// The last check of an answer: an antiderivative is continuous and has a
// value wherever the integrand is finite. Forms jump where it is: a tangent
// written back from t = tan θ (√(1 + tan²x) is |sec x|, whose sign turns at
// π/2), a root or a logarithm of a quantity that turns sign or vanishes
// (√(x²·eˣ) is |x|·e^(x/2), √(x⁴ − 2x² + 1)/(1 − x²) the sign of 1 − x², and
// log((2x − 1 + 2√x·√(x − 1))²) turns by 2πi at ½, inside the stretch where
// √x·√(x − 1) is imaginary). Each is looked at beside, and at, the points
// where it may jump: this is the one place that answers where an answer may
// break along the real line, for the driver's last pass and for the stages
// that choose between candidate forms.
#include <absl/functional/function_ref.h>

#include <optional>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// Whether f is finite just beside x = c on both sides: a value there (its
// principal complex value, or the primitive registry's real one for the
// functions that have no complex one) that does not grow like a pole's.
bool finite_beside(ExprId f, ExprId x, double c, const ExprPool& pool);

// The factors of g that may vanish or turn sign in x, each once: products
// and powers with an x-free exponent are entered (and square roots, where
// asked), exponentials and x-free parts never vanish and are skipped; each
// other factor is handed to visit.
void for_each_sign_factor(ExprId g, ExprId x, ExprPool& pool, bool enter_roots,
                          absl::FunctionRef<void(ExprId)> visit);

// The real points where e may jump or lose its value while the integrand
// stays finite: the poles of its tan, sec, cot and csc of arguments affine in
// x (over three periods), and the real zeros of what its square roots,
// fractional powers and logarithms take, read factor by factor (an
// exponential of a real argument and a constant never vanish; a rational
// function vanishes or turns sign at the real roots of its numerator and
// denominator). A point only a logarithm gives is a branch point of log u
// where the integrand, holding log u too, is often complex on one side: it
// is asked only where the integrand is real on both.
struct SeamPoint {
  double at;
  bool of_log;
};
std::vector<SeamPoint> seam_candidates(ExprId e, ExprId x, ExprPool& pool);

// A candidate point of F beside which f is finite while F jumps or has no
// value (f real on both sides), but for the points where a NonZero or
// Positive condition of the steps vanishes and f is not real on both sides:
// the answer holds between them. None when F has no such point. A jump is
// read where f is real on one side at least; the strict reading also reads
// one inside a stretch where f is imaginary and goes on across the point
// (½·log(u²) of a complex u, where log u is continuous).
enum class SeamReading { real_sides, strict };
std::optional<double> answer_seam(ExprId F, ExprId f, ExprId x, ExprPool& pool,
                                  std::span<const RewriteStep> steps = {},
                                  SeamReading reading = SeamReading::real_sides);

// Whether F has a value on a ball around each exact point, narrow enough that
// F does not jump there; given the integrand f, only at the points beside
// which f is finite.
bool has_values_at(ExprId F, ExprId x, const std::vector<ExprId>& points, ExprPool& pool,
                   std::optional<ExprId> f = std::nullopt);

}  // namespace quorvane

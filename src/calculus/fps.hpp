#pragma once
// Lazy formal power series over the rationals. A series is a coefficient rule
// plus a memo of the coefficients computed so far; operations build new rules
// over shared operands and compute nothing until a coefficient is asked for.
// A series and everything built from it belong to the thread that made them:
// the handles are not meant to be shared between threads (the Python class
// enforces this).
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane {

enum class FpsErrorKind : uint8_t {
  DenominatorVanishes = 0,
  NotAnalytic = 1,
  NonRationalCoefficient = 2,
  NeedsZeroConstant = 3,
  NeedsUnitConstant = 4,
  NeedsNonzeroConstant = 5,
  Series = 6,
};

struct FpsError {
  FpsErrorKind kind;
  std::string detail;  // the wrapped series error's text (Series only)
  std::string message() const;
};

// Indices, counts and orders a caller may ask for.
inline constexpr uint64_t kFpsIndexLimit = uint64_t(1) << 20;
// The memo of one series holds at most this many GMP limbs (512 MiB): the
// coefficients of exp at index 2^20 alone would need far more.
inline constexpr size_t kFpsMemoLimbLimit = size_t(1) << 26;

// Composition and reversion keep the truncated powers of their inner series
// (quadratic memory): their coefficients stop at this index.
inline constexpr uint64_t kFpsPowerTableLimit = 1024;

// A request past the index limit or the memo cap.
struct FpsTooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A coefficient that could not be computed (an expression-backed series whose
// later expansion failed): never read as a zero.
struct FpsCoefficientError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The coefficient rule of one node: a_n from n and the node's own earlier
// coefficients a_0 .. a_{n-1}.
class FpsRule {
 public:
  virtual ~FpsRule() = default;
  virtual mpq_class coefficient(uint64_t n, std::span<const mpq_class> prefix) = 0;
  // The largest index this rule computes; requests beyond it are refused
  // before any coefficient is computed.
  virtual uint64_t max_index() const { return kFpsIndexLimit; }
};

class Fps {
 public:
  explicit Fps(std::shared_ptr<FpsRule> rule);

  // a_n, computing and remembering every missing coefficient up to n in order.
  // Polls the budget between coefficients (throws BudgetExhausted).
  mpq_class coeff(uint64_t n) const;
  std::vector<mpq_class> coeffs(uint64_t n) const;
  std::vector<mpq_class> coeffs_range(uint64_t start, uint64_t end) const;
  size_t memo_size() const { return memo_->values.size(); }

  static Fps from_rational_coeffs(std::vector<mpq_class> coeffs);
  static Fps cos_series();
  Fps scale(const mpq_class& c) const;
  Fps derivative() const;

 private:
  std::shared_ptr<FpsRule> rule_;
  struct Memo {
    std::vector<mpq_class> values;
    size_t limbs = 0;
  };
  std::shared_ptr<Memo> memo_;
};

Fps fps_zero();
Fps fps_constant(const mpq_class& c);
Fps fps_x();
Fps fps_exp_series();
Fps fps_sin_series();
Fps fps_atan_series();
Fps fps_log1p_series();
Fps fps_binomial_series(const mpq_class& alpha);
std::expected<Fps, FpsError> fps_from_rational(std::vector<mpq_class> num, std::vector<mpq_class> den);
Fps fps_add(const Fps& f, const Fps& g);
Fps fps_sub(const Fps& f, const Fps& g);
Fps fps_mul(const Fps& f, const Fps& g);
Fps fps_integral(const Fps& f);
std::expected<Fps, FpsError> fps_inverse(const Fps& f);
std::expected<Fps, FpsError> fps_div(const Fps& f, const Fps& g);
std::expected<Fps, FpsError> fps_compose(const Fps& f, const Fps& g);
std::expected<Fps, FpsError> fps_revert(const Fps& f);
Fps fps_mul_x_power(const Fps& f, uint64_t k);
Fps fps_frobenius_first(std::vector<mpq_class> v, const mpq_class& c);
Fps fps_frobenius_second_dc(std::vector<mpq_class> v, const mpq_class& c);
Fps fps_frobenius_second(std::vector<mpq_class> v, const mpq_class& c);

inline mpq_class fps_coeff(const Fps& f, uint64_t n) { return f.coeff(n); }
inline std::vector<mpq_class> fps_coeffs(const Fps& f, uint64_t n) { return f.coeffs(n); }
inline std::vector<mpq_class> fps_coeffs_range(const Fps& f, uint64_t s, uint64_t e) { return f.coeffs_range(s, e); }

}  // namespace quorvane

#pragma once
// Linear recurrences with constant rational coefficients in one named
// sequence, read from an expression equal to zero: f(n + 2) − f(n + 1) −
// f(n) − n is Σ a_k·f(n − k) = g(n) with the highest shift written as f(n).
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"
#include "sum/product_term.hpp"  // simplified

namespace quorvane {

struct RsolveErrorKind {
  enum Variant : uint8_t { Parse, Nonlinear, NonPolynomialRhs, Unsupported, InitialValues };
  Variant variant;
  std::string message;  // every variant but Nonlinear

  std::string display() const;
  errors::CodedError coded() const;
};

inline RsolveErrorKind rsolve_unsupported(std::string m) { return {RsolveErrorKind::Unsupported, std::move(m)}; }

struct RecurrenceNormalForm {
  int64_t top_shift = 0;          // M
  uint64_t order = 0;             // d
  std::vector<mpq_class> a;       // a_0 … a_d; a_0 ≠ 0 belongs to f(n)
  QPoly rhs;                      // g(n)
  std::vector<mpq_class> monic;   // c_k = a_k / a_0
  QPoly monic_rhs;                // g / a_0
};

// Orders past this, and shifts past ±2^40, are refused before any vector is built.
inline constexpr uint64_t kMaxRecurrenceOrder = 4096;

std::expected<RecurrenceNormalForm, RsolveErrorKind> normalize_recurrence(ExprPool& pool, ExprId equation, ExprId n,
                                                                          std::string_view sequence);

std::vector<ExprId> collect_addends(ExprId e, const ExprPool& pool);
std::vector<ExprId> collect_factors(ExprId e, const ExprPool& pool);
// (slope, intercept) with e = slope·n + intercept.
std::optional<std::pair<mpq_class, mpq_class>> affine_index(ExprId e, ExprId n, ExprPool& pool);
bool references_sequence(ExprId e, std::string_view sequence, const ExprPool& pool);

}  // namespace quorvane

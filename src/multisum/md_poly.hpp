#pragma once
// Exact sparse polynomials and unreduced fractions in Q(n, x_1, …, x_m), the
// arithmetic of multi-index creative telescoping. Variable 0 is n, variable t
// the t-th bound index. No fraction is ever reduced.
#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::multisum {

using MdExponents = std::vector<uint32_t>;

// Exponents past this are refused by the operations that build them, so a
// key never wraps (n^(2^35) is never read as 1).
inline constexpr uint64_t kMaxMdExponent = uint64_t(1) << 20;

class MdPoly {
 public:
  std::map<MdExponents, mpq_class> terms;  // no zero coefficient

  static MdPoly constant(const mpq_class& q, size_t nvars);
  static MdPoly variable(size_t i, size_t nvars);
  static MdPoly add(const MdPoly& p, const MdPoly& q);
  static MdPoly neg(const MdPoly& p);
  // Absent when an exponent would pass kMaxMdExponent or the product is too large to form.
  static std::optional<MdPoly> mul(const MdPoly& p, const MdPoly& q);
  static MdPoly scale(const MdPoly& p, const mpq_class& c);
  static std::optional<MdPoly> pow(const MdPoly& p, uint32_t k);
  static std::optional<MdPoly> substitute(const MdPoly& p, size_t i, const MdPoly& q);
  static std::optional<MdPoly> shift(const MdPoly& p, size_t i, int64_t s);

  bool is_zero() const { return terms.empty(); }
  std::optional<mpq_class> as_constant() const;
  bool depends_on(size_t i) const;
  ExprId to_expr(ExprPool& pool, ExprId first, const std::vector<ExprId>& rest) const;
};

struct MdRatFunc {
  MdPoly num, den;

  static MdRatFunc from_constant(const mpq_class& q, size_t nvars);
  static MdRatFunc one(size_t nvars) { return from_constant(1, nvars); }
  static std::optional<MdRatFunc> add(const MdRatFunc& x, const MdRatFunc& y);
  static std::optional<MdRatFunc> sub(const MdRatFunc& x, const MdRatFunc& y);
  static std::optional<MdRatFunc> recip(const MdRatFunc& x);
  static std::optional<MdRatFunc> div(const MdRatFunc& x, const MdRatFunc& y);
  static std::optional<MdRatFunc> pow(const MdRatFunc& x, int32_t k);
  static std::optional<bool> equals(const MdRatFunc& x, const MdRatFunc& y);
  ExprId to_expr(ExprPool& pool, ExprId first, const std::vector<ExprId>& rest) const;
};

}  // namespace quorvane::multisum

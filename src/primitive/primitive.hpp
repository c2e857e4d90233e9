#pragma once
// The interface of a built-in function ("primitive"). A Func node carries only
// a name and arguments; what the system knows about the function is answered
// by one stateless Primitive object. An operation that is not overridden gives
// no answer, and every caller treats that as "unknown here".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "kernel/pool.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane {

// Capability bits, in the order of the interface's operations.
namespace cap {
inline constexpr uint32_t kSimplify = 0x01;
inline constexpr uint32_t kDiffForward = 0x02;
inline constexpr uint32_t kDiffReverse = 0x04;
inline constexpr uint32_t kNumericF64 = 0x08;
inline constexpr uint32_t kNumericBall = 0x10;
inline constexpr uint32_t kLowerLlvm = 0x20;
inline constexpr uint32_t kLeanTheorem = 0x40;
inline constexpr uint32_t kTaylorModel = 0x80;
}  // namespace cap

// A partial derivative ∂f/∂u as the factors of a product. The chain rule
// appends u′ and interns one flat product; ∂f/∂u alone is never interned, so
// a derivative makes no node that it does not hold (ids decide the canonical
// order of sums and products). Both lists are kept inline: a partial has a
// few factors and most functions one argument, and the chain rule asks for
// them at every call it differentiates.
using PartialFactors = absl::InlinedVector<ExprId, 4>;
using Partials = absl::InlinedVector<PartialFactors, 1>;

class Primitive {
 public:
  virtual ~Primitive() = default;

  // The registry key.
  virtual std::string_view name() const = 0;
  // The call as text; arguments through the plain printer.
  virtual std::string fmt(std::span<const ExprId> args, const ExprPool& pool) const = 0;
  virtual std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const;
  // ∂f/∂u_i for every argument u_i, in argument order; the caller applies the
  // chain rule. Absent when the function has no derivative or takes another
  // number of arguments.
  virtual std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const;
  // adjoint · ∂f/∂u_i for each differentiated argument, without the chain rule.
  virtual std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId adjoint,
                                                          ExprPool& pool) const;
  virtual std::optional<double> numeric_f64(std::span<const double> args) const;
  virtual std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const;
  // The proof-assistant lemma for the function's derivative.
  virtual std::optional<std::string_view> lean_theorem() const;
};

// "name(a, b)" with at most `printed` arguments, each by the plain printer.
std::string call_text(std::string_view print_name, std::span<const ExprId> args, size_t printed,
                      const ExprPool& pool);

}  // namespace quorvane

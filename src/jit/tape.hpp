#pragma once
// The interpreter of compiled functions as a straight list of steps: every
// distinct node once, children before parents, each step reading earlier
// steps' values by index. It runs the rules of the snapshot evaluator (sums
// from +0.0 and products from 1.0 in stored order, powers by power_f64, the
// registry's double functions), so its values are the evaluator's bit for bit
// without a hash lookup per node and point. Expressions with nodes it does not
// run (Piecewise, predicates, ...) keep the evaluator.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "eval/float_eval.hpp"
#include "jit/native.hpp"

namespace quorvane {

class Tape {
 public:
  // None where a reachable node is outside Symbol, numbers, Add, Mul, Pow and
  // Func, or the expression is too deep for the evaluator to reach its leaves.
  static std::optional<Tape> build(ExprId root, std::span<const ExprId> inputs, NodeLookup node);

  // The value at one point, input i at inputs[i * stride]; NaN where the
  // evaluator finds none. `values` is scratch, reused between calls.
  double run(const double* inputs, size_t stride, std::vector<double>& values) const;
  size_t size() const { return steps_.size(); }

 private:
  enum class Op : uint8_t { Input, Constant, Add, Mul, Pow, Func };
  struct Step {
    Op op;
    uint32_t first = 0;  // Input: the slot; Add, Mul, Pow, Func: the first operand in operands_
    uint32_t count = 0;  // operands
    double constant = 0;
    std::optional<int> small;       // Pow: small_integer_exponent of the exponent node
    const Primitive* fn = nullptr;  // Func
  };

  std::vector<Step> steps_;
  std::vector<uint32_t> operands_;  // step indices
  bool no_value_ = false;           // an unbound symbol or a number without a double: NaN everywhere
};

}  // namespace quorvane

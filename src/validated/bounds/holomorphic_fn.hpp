#pragma once
// A univariate expression compiled into a straight-line program over Arb
// complex balls. Only constructs that are holomorphic wherever they evaluate
// to a finite ball are admitted (entire functions, quotients and poles that
// blow up, logarithms and roots that refuse a ball touching their cut), so a
// finite value on a ball proves the function holomorphic on it and bounds it
// there. On the real axis every construct agrees with its real meaning.
#include <acb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "validated/arb_raii.hpp"

namespace quorvane {

class HolomorphicFn {
 public:
  // None when the expression holds another symbol, a node kind or a function
  // head outside the admitted set.
  static std::optional<HolomorphicFn> compile(const ExprPool& pool, ExprId expr, ExprId var, slong prec);

  // f(z) at prec bits; false when the value is not finite. Not thread safe:
  // the program writes into its own registers.
  bool eval(acb_ptr out, acb_srcptr z) const;

  slong prec() const { return prec_; }
  // A bound on the degree when f is a polynomial (integer powers, sums and
  // products of the variable and numbers), none otherwise.
  std::optional<uint64_t> polynomial_degree() const { return degree_; }

  HolomorphicFn(HolomorphicFn&&) noexcept = default;
  HolomorphicFn& operator=(HolomorphicFn&&) noexcept = default;

 private:
  enum class Op : uint8_t { Var, Const, Add, Mul, PowInt, PowReal, Exp, Log, Sqrt, Sin, Cos, Tan, Sinh, Cosh, Tanh, Atan, Erf, Erfc };
  struct Step {
    Op op;
    uint32_t first;  // Add, Mul: the first operand in args_; others: the operand register
    uint32_t count;  // Add, Mul: the number of operands; PowReal: the exponent register
    int64_t power;   // PowInt
  };
  HolomorphicFn(std::vector<Step> steps, std::vector<uint32_t> args, AcbVec regs, slong prec,
                std::optional<uint64_t> degree)
      : steps_(std::move(steps)), args_(std::move(args)), regs_(std::move(regs)), prec_(prec), degree_(degree) {}
  bool run(const Step& s, acb_ptr out) const;

  std::vector<Step> steps_;    // register i holds the value of step i; the last is f
  std::vector<uint32_t> args_;
  mutable AcbVec regs_;        // constants are written once, at compile time
  slong prec_;
  std::optional<uint64_t> degree_;
};

}  // namespace quorvane

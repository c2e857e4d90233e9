#pragma once
// Native compilation of one expression over an ordered list of input symbols
// into a scalar and a bulk function with the C calling convention:
//   double eval(const double* inputs, int64_t n);
//   void eval_bulk(const double* inputs, int64_t n_inputs, double* out, int64_t n_points);
// The bulk inputs are variable-major: input i at point p is inputs[i*n_points + p].
// The code lives while its NativeCode does.
#include <absl/functional/function_ref.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

struct JitError {
  enum class Kind { UnsupportedNode, CompileFailed, Init, NotAvailable };
  Kind kind;
  std::string text;

  std::string message() const;
};

// Most operations (the operands of every distinct node) lowered to native
// code. The optimiser's time grows faster than the one function it is given
// (twelve thousand operations take a second and a half, forty-eight thousand
// twenty seconds), so a larger expression is left to the interpreter, whose
// tape is linear in it.
inline constexpr size_t kMaxNativeOperations = size_t(1) << 13;

using ScalarEntry = double (*)(const double* inputs, int64_t n);
using BulkEntry = void (*)(const double* inputs, int64_t n_inputs, double* out, int64_t n_points);

// Owner of one compiled function's code; releasing it frees the code.
class NativeModule {
 public:
  virtual ~NativeModule() = default;
};

struct NativeCode {
  ScalarEntry scalar = nullptr;
  BulkEntry bulk = nullptr;
  std::unique_ptr<NativeModule> module;
  size_t n_inputs = 0;
};

// Where code generation reads a node: the pool, or a private copy of the nodes
// an interpreted function keeps (which must hold every node reachable).
using NodeLookup = absl::FunctionRef<const ExprData&(ExprId)>;

std::expected<NativeCode, JitError> jit_compile(ExprId expr, std::span<const ExprId> inputs, NodeLookup node);
std::expected<NativeCode, JitError> jit_compile(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);

// The distinct nodes reachable through ExprPool::children, children before
// parents, the root last (an explicit stack: no depth limit).
std::vector<ExprId> post_order(ExprId root, NodeLookup node);
std::vector<ExprId> post_order(ExprId root, const ExprPool& pool);

}  // namespace quorvane

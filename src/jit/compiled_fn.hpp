#pragma once
// Compiled functions: the fast numeric form of one expression over an ordered
// list of inputs, native code for large expressions and an interpreter over a
// private snapshot of the nodes otherwise (or whenever native compilation
// fails). Immutable once built; any number of threads may call one at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "eval/float_eval.hpp"
#include "jit/native.hpp"

namespace quorvane {

struct CompileOptions {
  std::optional<uint64_t> batch_hint;  // expected points per batch call
  std::optional<bool> force_native;    // true: try native code; false: interpret
  bool operator==(const CompileOptions&) const = default;
};

// Expressions with more distinct nodes than this, or batches of more points,
// are worth native code.
inline constexpr size_t kNativeNodeThreshold = 64;
inline constexpr uint64_t kNativeBatchThreshold = 16;

class CompiledFn {
 public:
  struct Interpreted {
    std::vector<ExprId> inputs;
    NodeSnapshot snapshot;
    ExprId root;
  };

  explicit CompiledFn(NativeCode native) : impl_(std::move(native)) {}
  explicit CompiledFn(Interpreted interpreted) : impl_(std::move(interpreted)) {}

  size_t n_inputs() const;
  bool is_native() const { return std::holds_alternative<NativeCode>(impl_); }

  // The value at one point (values.size() == n_inputs()); NaN where the
  // interpreter finds no value.
  double call(std::span<const double> values) const;
  // One column of out.size() values per input.
  void call_batch(std::span<const std::span<const double>> columns, std::span<double> out) const;
  // Variable-major: input i at point p is flat[i * out.size() + p].
  void call_batch_flat(std::span<const double> flat, std::span<double> out) const;
  // call_batch with the points spread over the work-stealing pool.
  void call_batch_par(std::span<const std::span<const double>> columns, std::span<double> out) const;

 private:
  void check_columns(std::span<const std::span<const double>> columns, size_t n_points) const;
  void run_flat(std::span<const double> flat, std::span<double> out) const;

  std::variant<NativeCode, Interpreted> impl_;
};

using SharedCompiledFn = std::shared_ptr<const CompiledFn>;

// Never fails: any native compilation error falls back to the interpreter.
SharedCompiledFn compile_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                                      const CompileOptions& options);
SharedCompiledFn compile_expr_default(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);
// Distinct nodes reachable through ExprPool::children, the root included.
size_t count_reachable_nodes(ExprId expr, const ExprPool& pool);
CompiledFn build_interpreter(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);

}  // namespace quorvane

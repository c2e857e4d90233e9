#pragma once
// Compiled functions: the fast numeric form of one expression over an ordered
// list of inputs, native code for large expressions and an interpreter over a
// private snapshot of the nodes otherwise (or whenever native compilation
// fails). An interpreted function compiles native code from its snapshot on
// the first batch large enough to pay for it, once, and runs that code from
// then on; both forms give the same values bit for bit. Any number of threads
// may call one at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "eval/float_eval.hpp"
#include "jit/native.hpp"
#include "jit/tape.hpp"

namespace quorvane {

struct CompileOptions {
  std::optional<uint64_t> batch_hint;  // expected points per batch call
  std::optional<bool> force_native;    // true: try native code now; false: interpret, always
  bool operator==(const CompileOptions&) const = default;
};

// Expressions with more distinct nodes than this, or batches of more points,
// are worth native code.
inline constexpr size_t kNativeNodeThreshold = 64;
inline constexpr uint64_t kNativeBatchThreshold = 16;
// A batch call on an interpreted function first compiles it when its points
// times its nodes reach this. Native compilation takes 7-16 ms, what the
// interpreter's tape spends beyond native code on 1.1-1.6 million node
// evaluations (5-11 ns more each, measured by bench/codegen_python.py);
// compiling at the low end of that range costs little, and the code keeps
// paying on later calls. (An expression the tape cannot run has nodes native
// code cannot run either, and stays interpreted.)
inline constexpr uint64_t kLazyNativeNodeEvaluations = uint64_t{1} << 20;

class CompiledFn {
 public:
  struct Interpreted {
    std::vector<ExprId> inputs;
    NodeSnapshot snapshot;
    ExprId root;
    std::optional<Tape> tape;  // the evaluator's values, faster; absent where it cannot run the expression
  };

  explicit CompiledFn(NativeCode native) : impl_(std::move(native)) {}
  // `lazy`: compile native code on the first batch large enough to pay for it.
  CompiledFn(Interpreted interpreted, bool lazy)
      : impl_(std::move(interpreted)), lazy_(lazy ? std::make_unique<LazyNative>() : nullptr) {}

  size_t n_inputs() const;
  // Whether calls now run native code (an interpreted function turns native
  // after its first large batch, when the compilation succeeds).
  bool is_native() const { return native() != nullptr; }

  // The value at one point (values.size() == n_inputs()); NaN where the
  // interpreter finds no value.
  double call(std::span<const double> values) const;
  // One column of out.size() values per input; out may share memory with them.
  void call_batch(std::span<const std::span<const double>> columns, std::span<double> out) const;
  // Variable-major: input i at point p is flat[i * out.size() + p].
  void call_batch_flat(std::span<const double> flat, std::span<double> out) const;
  // call_batch with the points spread over the work-stealing pool.
  void call_batch_par(std::span<const std::span<const double>> columns, std::span<double> out) const;

 private:
  void check_columns(std::span<const std::span<const double>> columns, size_t n_points) const;
  void run_flat(std::span<const double> flat, std::span<double> out) const;
  // Column batches in cache-sized slices; out may share memory with the columns.
  void run_columns(std::span<const std::span<const double>> columns, std::span<double> out) const;
  // The native code calls may use now, or null.
  const NativeCode* native() const;
  // Before a batch of n_points: compiles an interpreted function once the batch is large enough.
  void prepare_batch(size_t n_points) const;

  // Native code compiled later from an interpreted function's snapshot.
  struct LazyNative {
    std::once_flag once;
    std::optional<NativeCode> code;
    std::atomic<bool> ready{false};  // set, with release, once `code` holds the code
  };

  std::variant<NativeCode, Interpreted> impl_;
  std::unique_ptr<LazyNative> lazy_;  // interpreted functions that may compile later only
};

using SharedCompiledFn = std::shared_ptr<const CompiledFn>;

// Never fails: any native compilation error falls back to the interpreter.
SharedCompiledFn compile_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                                      const CompileOptions& options);
SharedCompiledFn compile_expr_default(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);
// Distinct nodes reachable through ExprPool::children, the root included.
size_t count_reachable_nodes(ExprId expr, const ExprPool& pool);
CompiledFn build_interpreter(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool, bool lazy);

}  // namespace quorvane

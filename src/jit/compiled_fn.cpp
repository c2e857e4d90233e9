/*
 * Evaluates one expression at one point or many, by native code or by an interpreter over copied
 * nodes. compile_with_options picks the starting form, and build_interpreter makes the snapshot
 * that later work reads instead of the pool. The batch entries check shapes, let prepare_batch
 * publish native code if the batch is large enough, then pass the points to run_flat, directly or
 * through run_columns. run_flat asks native() on each call, so a function can change form between
 * batches. A single call uses native code once it is there but does not start its compilation.
 */
#include "jit/compiled_fn.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <limits>

#include "base/internal_error.hpp"
#include "kernel/children.hpp"

namespace quorvane {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double interpret(const CompiledFn::Interpreted& f, std::span<const double> values) {
  // One point is a batch of one, so the stride between inputs is 1 and values[i] is input i.
  if (f.tape) {
    std::vector<double> scratch;
    return f.tape->run(values.data(), 1, scratch);
  }
  F64Bindings bindings;
  const size_t n = std::min(values.size(), f.inputs.size());
  // An input listed twice takes its last value here, as it does in the native emitter.
  for (size_t i = 0; i < n; ++i) bindings.insert_or_assign(f.inputs[i], values[i]);
  F64Memo memo;
  return eval_snapshot_node(f.root, bindings, f.snapshot, memo).value_or(kNaN);
}

}  // namespace

const NativeCode* CompiledFn::native() const {
  if (const auto* n = std::get_if<NativeCode>(&impl_)) return n;
  // The acquire load pairs with the release store in prepare_batch: a thread that sees ready as
  // true also sees the finished code, and one that sees false does not touch it.
  return lazy_ && lazy_->ready.load(std::memory_order_acquire) ? &*lazy_->code : nullptr;
}

void CompiledFn::prepare_batch(size_t n_points) const {
  // Only the interpreting constructor sets lazy_, so past this line impl_ holds Interpreted and
  // std::get cannot throw.
  if (!lazy_) return;
  const auto& f = std::get<Interpreted>(impl_);
  // Dividing the limit avoids overflow in points times nodes. With 10 nodes, 1048576 / 10 gives
  // 104857 points as the least that compiles.
  if (n_points < kLazyNativeNodeEvaluations / std::max<size_t>(f.snapshot.size(), 1)) return;
  // Threads that arrive during the compilation wait here. A failed attempt returns normally, which
  // uses up the flag, so it is not repeated.
  std::call_once(lazy_->once, [this, &f] {
    auto code = jit_compile(f.root, f.inputs, [&](ExprId id) -> const ExprData& { return f.snapshot.at(id); });
    if (!code) return;  // the interpreter stays, silently
    lazy_->code = std::move(*code);
    lazy_->ready.store(true, std::memory_order_release);
  });
}

size_t CompiledFn::n_inputs() const {
  if (const auto* n = std::get_if<NativeCode>(&impl_)) return n->n_inputs;
  return std::get<Interpreted>(impl_).inputs.size();
}

double CompiledFn::call(std::span<const double> values) const {
  // Checked first because native code loads its inputs through a bare pointer and has no bound to
  // stop at.
  if (values.size() != n_inputs()) fatal(fmt::format("expected {} inputs, got {}", n_inputs(), values.size()));
  if (const auto* n = native()) return n->scalar(values.data(), int64_t(values.size()));
  return interpret(std::get<Interpreted>(impl_), values);
}

void CompiledFn::run_flat(std::span<const double> flat, std::span<double> out) const {
  const size_t n_points = out.size();
  if (const auto* n = native()) {
    n->bulk(flat.data(), int64_t(n->n_inputs), out.data(), int64_t(n_points));
    return;
  }
  const auto& f = std::get<Interpreted>(impl_);
  if (f.tape) {
    std::vector<double> scratch;
    // Input i of point p lies i * n_points further on. With 3 points, point 1 reads flat[1] for
    // input 0 and flat[4] for input 1.
    for (size_t p = 0; p < n_points; ++p) out[p] = f.tape->run(flat.data() + p, n_points, scratch);
    return;
  }
  std::vector<double> row(f.inputs.size());
  for (size_t p = 0; p < n_points; ++p) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = flat[i * n_points + p];
    out[p] = interpret(f, row);
  }
}

void CompiledFn::call_batch_flat(std::span<const double> flat, std::span<double> out) const {
  const size_t n = n_inputs(), n_points = out.size();
  // A product that wraps could match the length by accident: with 64-bit sizes, 2 * 2^63 is 0, the
  // length of an empty span.
  if (n_points != 0 && n > std::numeric_limits<size_t>::max() / n_points)
    fatal(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", flat.size(), n, n_points));
  if (flat.size() != n * n_points)
    fatal(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", flat.size(), n, n_points));
  prepare_batch(n_points);
  run_flat(flat, out);
}

void CompiledFn::check_columns(std::span<const std::span<const double>> columns, size_t n_points) const {
  if (columns.size() != n_inputs()) fatal(fmt::format("expected {} input arrays, got {}", n_inputs(), columns.size()));
  for (const auto& c : columns)
    if (c.size() != n_points) fatal("all input arrays must have the same length");
}

namespace {

// Points a slice of a column batch evaluates at once: its inputs, gathered
// variable-major, fill about 32 KiB and stay in the first-level cache.
constexpr size_t kSliceDoubles = 4096;
// Keeps slices from getting too short with many inputs: for 100 of them 4096 / 100 is 40, so 64 is
// used.
constexpr size_t kMinSlicePoints = 64;

bool overlaps(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty()) return false;
  // Compared as integers, since ordering pointers into unrelated arrays is unspecified. The ranges
  // are half-open, so adjacent ones do not overlap.
  const auto a0 = reinterpret_cast<uintptr_t>(a.data()), b0 = reinterpret_cast<uintptr_t>(b.data());
  return a0 < b0 + b.size_bytes() && b0 < a0 + a.size_bytes();
}

}  // namespace

void CompiledFn::run_columns(std::span<const std::span<const double>> columns, std::span<double> out) const {
  const size_t n = columns.size(), n_points = out.size();
  bool aliased = false;
  for (const auto& c : columns) aliased = aliased || overlaps(c, out);
  if (aliased) {
    // Every input is read before the first output is written, as the
    // evaluation of one flat copy does.
    std::vector<double> flat;
    flat.reserve(n * n_points);
    for (const auto& c : columns) flat.insert(flat.end(), c.begin(), c.end());
    run_flat(flat, out);
    return;
  }
  // No inputs, or one column, which is its own flat layout.
  if (n <= 1) {
    run_flat(n == 0 ? std::span<const double>() : columns[0], out);
    return;
  }
  // With 3 inputs a slice is 4096 / 3 = 1365 points, so 3000 points run as 1365, 1365 and 270.
  const size_t slice = std::max(kMinSlicePoints, kSliceDoubles / n);
  std::vector<double> block(n * std::min(slice, n_points));
  for (size_t start = 0; start < n_points; start += slice) {
    const size_t len = std::min(slice, n_points - start);
    // Columns are packed len apart, not slice apart, because run_flat takes its stride from the
    // length of out; the shorter last slice depends on this.
    for (size_t i = 0; i < n; ++i) std::copy_n(columns[i].begin() + start, len, block.begin() + i * len);
    run_flat(std::span<const double>(block).first(n * len), out.subspan(start, len));
  }
}

void CompiledFn::call_batch(std::span<const std::span<const double>> columns, std::span<double> out) const {
  check_columns(columns, out.size());
  prepare_batch(out.size());
  run_columns(columns, out);
}

void CompiledFn::call_batch_par(std::span<const std::span<const double>> columns, std::span<double> out) const {
  check_columns(columns, out.size());
  // Judged on the whole batch before it is split, as the pieces go to run_columns, which does not
  // compile.
  prepare_batch(out.size());
  // Each task evaluates a contiguous piece of the points as one small batch:
  // the values equal those of single calls, and native code runs its loop.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, out.size()), [&](const tbb::blocked_range<size_t>& r) {
    std::vector<std::span<const double>> piece;
    piece.reserve(columns.size());
    for (const auto& c : columns) piece.push_back(c.subspan(r.begin(), r.size()));
    run_columns(piece, out.subspan(r.begin(), r.size()));
  });
}

size_t count_reachable_nodes(ExprId expr, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> seen{expr};
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // Marking a node when it is pushed puts it on the stack once, so x + 2*x counts 4 nodes: the
    // sum, x, the product and 2.
    for (ExprId c : children(pool, id, Children::Terms))
      if (seen.insert(c).second) stack.push_back(c);
  }
  return seen.size();
}

CompiledFn build_interpreter(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool, bool lazy) {
  CompiledFn::Interpreted f{std::vector<ExprId>(inputs.begin(), inputs.end()), {}, expr};
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // Nodes are marked only when popped, so one shared by two parents can be on the stack twice;
    // the repeat is dropped here.
    if (f.snapshot.contains(id)) continue;
    const ExprData& d = pool.node(id);
    // Following all children keeps the snapshot closed: the child of a stored node is stored too,
    // which the at() lookups rely on.
    for (ExprId c : children(d, Children::All))
      if (!f.snapshot.contains(c)) stack.push_back(c);
    f.snapshot.emplace(id, ExprData(d));
  }
  f.tape = Tape::build(expr, inputs, [&](ExprId id) -> const ExprData& { return f.snapshot.at(id); });
  return CompiledFn(std::move(f), lazy);
}

SharedCompiledFn compile_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                                      const CompileOptions& options) {
  const bool native = options.force_native
                          ? *options.force_native
                          : count_reachable_nodes(expr, pool) > kNativeNodeThreshold ||
                                (options.batch_hint && *options.batch_hint > kNativeBatchThreshold);
  // A failed compilation falls through to the interpreter. As native is still true then, lazy is
  // off and no batch tries again.
  if (native) {
    if (auto code = jit_compile(expr, inputs, pool)) return std::make_shared<const CompiledFn>(std::move(*code));
  }
  // Only an expression left small enough for the interpreter by default may turn native later.
  return std::make_shared<const CompiledFn>(build_interpreter(expr, inputs, pool, !options.force_native && !native));
}

SharedCompiledFn compile_expr_default(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) {
  return compile_with_options(expr, inputs, pool, CompileOptions{});
}

}  // namespace quorvane

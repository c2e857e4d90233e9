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
  F64Bindings bindings;
  const size_t n = std::min(values.size(), f.inputs.size());
  for (size_t i = 0; i < n; ++i) bindings.insert_or_assign(f.inputs[i], values[i]);
  F64Memo memo;
  return eval_snapshot_node(f.root, bindings, f.snapshot, memo).value_or(kNaN);
}

}  // namespace

const NativeCode* CompiledFn::native() const {
  if (const auto* n = std::get_if<NativeCode>(&impl_)) return n;
  return lazy_ && lazy_->ready.load(std::memory_order_acquire) ? &*lazy_->code : nullptr;
}

void CompiledFn::prepare_batch(size_t n_points) const {
  if (!lazy_) return;
  const auto& f = std::get<Interpreted>(impl_);
  if (n_points < kLazyNativeNodeEvaluations / std::max<size_t>(f.snapshot.size(), 1)) return;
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
  std::vector<double> row(f.inputs.size());
  for (size_t p = 0; p < n_points; ++p) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = flat[i * n_points + p];
    out[p] = interpret(f, row);
  }
}

void CompiledFn::call_batch_flat(std::span<const double> flat, std::span<double> out) const {
  const size_t n = n_inputs(), n_points = out.size();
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

void CompiledFn::call_batch(std::span<const std::span<const double>> columns, std::span<double> out) const {
  check_columns(columns, out.size());
  prepare_batch(out.size());
  std::vector<double> flat;
  flat.reserve(columns.size() * out.size());
  for (const auto& c : columns) flat.insert(flat.end(), c.begin(), c.end());
  run_flat(flat, out);
}

void CompiledFn::call_batch_par(std::span<const std::span<const double>> columns, std::span<double> out) const {
  check_columns(columns, out.size());
  prepare_batch(out.size());
  // Each task evaluates a contiguous piece of the points as one small batch:
  // the values equal those of single calls, and native code runs its loop.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, out.size()), [&](const tbb::blocked_range<size_t>& r) {
    const size_t len = r.size();
    std::vector<double> flat(columns.size() * len);
    for (size_t i = 0; i < columns.size(); ++i)
      std::copy(columns[i].begin() + r.begin(), columns[i].begin() + r.end(), flat.begin() + i * len);
    run_flat(flat, out.subspan(r.begin(), len));
  });
}

size_t count_reachable_nodes(ExprId expr, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> seen{expr};
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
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
    if (f.snapshot.contains(id)) continue;
    const ExprData& d = pool.node(id);
    for (ExprId c : children(d, Children::All))
      if (!f.snapshot.contains(c)) stack.push_back(c);
    f.snapshot.emplace(id, ExprData(d));
  }
  return CompiledFn(std::move(f), lazy);
}

SharedCompiledFn compile_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                                      const CompileOptions& options) {
  const bool native = options.force_native
                          ? *options.force_native
                          : count_reachable_nodes(expr, pool) > kNativeNodeThreshold ||
                                (options.batch_hint && *options.batch_hint > kNativeBatchThreshold);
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

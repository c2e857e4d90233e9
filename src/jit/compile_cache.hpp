#pragma once
// Compiled functions kept by what they were compiled from. The key holds the
// pool's identity beside the ids, so expressions of two pools never share an
// entry. A single-owner structure; the functions it hands out are shared.
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <cstdint>
#include <span>
#include <vector>

#include "jit/compiled_fn.hpp"

namespace quorvane {

struct CacheKey {
  uint64_t pool;  // ExprPool::identity()
  ExprId expr;
  std::vector<ExprId> inputs;
  CompileOptions options;

  bool operator==(const CacheKey&) const = default;

  template <class H>
  friend H AbslHashValue(H h, const CacheKey& k) {
    return H::combine(std::move(h), k.pool, k.expr, k.inputs, k.options.batch_hint, k.options.force_native);
  }
};

class CompileCache {
 public:
  SharedCompiledFn compile_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                                        const CompileOptions& options);
  SharedCompiledFn compile(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) {
    return compile_with_options(expr, inputs, pool, CompileOptions{});
  }
  bool contains_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                             const CompileOptions& options) const;
  bool contains(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) const {
    return contains_with_options(expr, inputs, pool, CompileOptions{});
  }
  // Drops every entry; the counters keep their values.
  void clear() { entries_.clear(); }

  size_t len() const { return entries_.size(); }
  bool is_empty() const { return entries_.empty(); }
  uint64_t compiles() const { return compiles_; }
  uint64_t hits() const { return hits_; }

 private:
  absl::flat_hash_map<CacheKey, SharedCompiledFn> entries_;
  uint64_t compiles_ = 0;
  uint64_t hits_ = 0;
};

}  // namespace quorvane

/*
 * Serves repeated compile requests from a map keyed by pool identity, expression, inputs and
 * options, compiling and storing only on a miss.
 */
#include "jit/compile_cache.hpp"

namespace quorvane {

namespace {
CacheKey key_of(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool, const CompileOptions& options) {
  // The inputs are copied because a span owns nothing. Their order is part of the key.
  return CacheKey{pool.identity(), expr, std::vector<ExprId>(inputs.begin(), inputs.end()), options};
}
}  // namespace

SharedCompiledFn CompileCache::compile_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                                                    const CompileOptions& options) {
  CacheKey key = key_of(expr, inputs, pool, options);
  if (auto it = entries_.find(key); it != entries_.end()) {
    ++hits_;
    return it->second;
  }
  ++compiles_;
  // Qualified because the member of the same name would otherwise hide the free function.
  SharedCompiledFn f = ::quorvane::compile_with_options(expr, inputs, pool, options);
  entries_.insert_or_assign(std::move(key), f);
  return f;
}

bool CompileCache::contains_with_options(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                                         const CompileOptions& options) const {
  return entries_.contains(key_of(expr, inputs, pool, options));
}

}  // namespace quorvane

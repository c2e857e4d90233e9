#pragma once
// A univariate polynomial's expression from its dense coefficients, lowest
// degree first: the terms c·x^i in that order (x itself for i = 1, no factor
// for c = 1), zero coefficients left out, then their sum. Every list of
// coefficients, exact or word-sized, becomes nodes here, so equal lists make
// the same nodes in the same order.
#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

inline ExprId coefficient_node(ExprPool& pool, const mpz_class& c) { return pool.integer(BigInt(c)); }
inline ExprId coefficient_node(ExprPool& pool, int64_t c) { return pool.integer_i64(c); }

template <class Coefficients>
ExprId expr_from_coefficients(const Coefficients& cs, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < cs.size(); ++i) {
    if (cs[i] == 0) continue;
    ExprId c = coefficient_node(pool, cs[i]);
    if (i == 0) {
      terms.push_back(c);
      continue;
    }
    ExprId p = var;
    if (i > 1) {
      ExprId e = pool.integer_i64(int64_t(i));
      p = pool.pow(var, e);
    }
    terms.push_back(cs[i] == 1 ? p : pool.mul({c, p}));
  }
  if (terms.empty()) return pool.integer_i64(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace quorvane

/*
 * Supplies shorthand for integer and rational nodes, matrices and their printed text, on top of
 * the shared pool fixture.
 */
#pragma once
// A pool with two real symbols and builders of matrices from literal tables.
#include <gtest/gtest.h>

#include "../support/pool_fixture.hpp"
#include "kernel/display.hpp"
#include "matrix/matrix.hpp"

namespace mtest {

using namespace quorvane;

class MatrixFixture : public qtest::PoolFixture {
 protected:
  ExprId I(long v) { return p.integer_i64(v); }
  ExprId R(int a, int b) { return p.rational_i32(a, b); }
  // Unwraps the result unchecked, so the rows must have equal length; a test of ragged input has
  // to call from_rows itself.
  Matrix M(std::vector<std::vector<ExprId>> rows) { return *Matrix::from_rows(std::move(rows)); }
  Matrix Mi(const std::vector<std::vector<long>>& rows) {
    std::vector<std::vector<ExprId>> ids;
    for (const auto& r : rows) {
      ids.emplace_back();
      for (long v : r) ids.back().push_back(I(v));
    }
    return M(std::move(ids));
  }
  // Comparing text ignores differences between nodes that print alike.
  std::string text(ExprId e) { return plain_text(p, e); }
  std::string text(const Matrix& m) { return Matrix::repr(m, p); }
};

}  // namespace mtest

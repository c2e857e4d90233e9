#pragma once
// A pool with the symbols x and y and short builders, for tables of expressions;
// the areas' own fixtures add what they need on top of it.
#include <gtest/gtest.h>

#include <string_view>

#include "kernel/pool.hpp"

namespace qtest {

using namespace quorvane;

class PoolFixture : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId f(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

}  // namespace qtest

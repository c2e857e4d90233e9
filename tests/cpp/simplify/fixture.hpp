#pragma once
// Builders for readable expression tables.
#include <gtest/gtest.h>

#include "../support/pool_fixture.hpp"
#include "kernel/display.hpp"
#include "kernel/pool.hpp"
#include "simplify/rule.hpp"

namespace qtest {

using namespace quorvane;

class ExprFixture : public PoolFixture {
 protected:
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);
  ExprId pos = p.symbol("p", Domain::Positive);
  ExprId cx = p.symbol("z", Domain::Complex);
  ExprId inf = p.pos_infinity();

  ExprId I(int64_t v) { return p.integer_i64(v); }
  ExprId R(int32_t n, int32_t d) { return p.rational_i32(n, d); }
  ExprId F(double v) { return p.float_(53, v); }
  ExprId S(const char* name, Domain d = Domain::Real) { return p.symbol(name, d); }
  // The symbol named prefix followed by k.
  ExprId Sk(std::string prefix, int k) {
    prefix.append(std::to_string(k));
    return p.symbol(prefix, Domain::Real);
  }
  ExprId NC(const char* name, Domain d = Domain::Real) { return p.intern(node::Symbol{name, d, false}); }
  ExprId add(std::vector<ExprId> v) { return p.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return p.mul(std::move(v)); }
  // A product whose factors are stored exactly in the given order.
  ExprId raw_mul(std::vector<ExprId> v) { return p.intern(node::Mul{std::move(v)}); }
  ExprId raw_add(std::vector<ExprId> v) { return p.intern(node::Add{std::move(v)}); }
  ExprId pw(ExprId base, ExprId e) { return p.pow(base, e); }
  ExprId f(const char* name, ExprId arg) { return p.func(name, {arg}); }
  ExprId neg(ExprId e) { return mul({I(-1), e}); }
  std::string text(ExprId e) { return plain_text(p, e); }

  // The rule's result, or nothing when it declines; checks that its step documents it.
  std::optional<ExprId> run(RuleResult (*rule)(ExprId, ExprPool&), ExprId e) {
    RuleResult r = rule(e, p);
    if (!r) return std::nullopt;
    EXPECT_EQ(r->step.before, e);
    EXPECT_EQ(r->step.after, r->value);
    return r->value;
  }
};

}  // namespace qtest

/*
 * Checks which child ids each Children set reads from a node, and that with_children puts ids back
 * into those same fields. The two calls are inverses as long as they are given the same set:
 * reading and then rebuilding must return the original id. Interning makes this a plain id
 * comparison, because equal fields give the same node.
 */
#include <gtest/gtest.h>

#include "base/internal_error.hpp"
#include "kernel/children.hpp"
#include "kernel/pool.hpp"

using namespace quorvane;

namespace {

// Kept by hand: a set added to Children goes through the rebuilding test only once it is listed
// here.
constexpr Children kAllSets[] = {Children::All,        Children::Tree,  Children::Unbound,
                                 Children::Rewritable, Children::Terms, Children::Operands};

// Members are initialized in declaration order and later ones use earlier ones, so p must stay
// first.
struct Fixture {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId t = p.symbol("t", Domain::Real);
  ExprId two = p.integer_i32(2);
  ExprId cond = p.gt(x, two);
  ExprId pw = p.piecewise({{cond, y}}, x);
  ExprId q = p.forall(t, p.lt(t, x));
  ExprId o = p.big_o(x);
  // t is both the bound variable and the body. Unbound must therefore drop it by field, not by
  // value, leaving {poly, t} and not {poly}.
  ExprId rs = p.intern(node::RootSum{p.add({p.pow(t, two), x}), t, t});
  ExprId sum = p.add({x, y, two});
  ExprId call = p.func("sin", {x});
};

TEST(Children, EachSetReadsItsFields) {
  Fixture f;
  ExprId lt = std::get<node::Forall>(f.p.node(f.q)).body;
  ExprId rs_poly = std::get<node::RootSum>(f.p.node(f.rs)).poly;
  // An empty want means that the set reads nothing from that kind of node, as Tree and Rewritable
  // do for a RootSum.
  struct Case {
    ExprId id;
    Children which;
    ChildList want;
  };
  const Case cases[] = {
      {f.pw, Children::All, {f.cond, f.y, f.x}},       {f.pw, Children::Unbound, {f.cond, f.y, f.x}},
      {f.pw, Children::Rewritable, {f.y, f.x}},         {f.pw, Children::Terms, {}},
      {f.q, Children::All, {f.t, lt}},                  {f.q, Children::Tree, {f.t, lt}},
      {f.q, Children::Unbound, {lt}},                    {f.q, Children::Rewritable, {lt}},
      {f.o, Children::Terms, {f.x}},                    {f.o, Children::Operands, {}},
      {f.rs, Children::All, {rs_poly, f.t, f.t}},       {f.rs, Children::Tree, {}},
      {f.rs, Children::Unbound, {rs_poly, f.t}},        {f.rs, Children::Rewritable, {}},
      {f.cond, Children::Rewritable, {f.x, f.two}},     {f.cond, Children::Operands, {}},
      {f.call, Children::Operands, {f.x}},              {f.x, Children::All, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(children(f.p, c.id, c.which), c.want) << diagnostic_text(c.id);
}

TEST(Children, RebuildingFromTheSameChildrenKeepsTheNode) {
  Fixture f;
  for (ExprId id : {f.x, f.two, f.cond, f.pw, f.q, f.o, f.rs, f.sum, f.call})
    for (Children w : kAllSets) {
      ChildList kids = children(f.p, id, w);
      // Where a set reads nothing, kids is empty and the node must still come back unchanged.
      EXPECT_EQ(with_children(f.p, id, kids, w), id) << diagnostic_text(id);
    }
}

TEST(Children, ReplacedChildrenKeepTheFieldsTheSetDoesNotRead) {
  Fixture f;
  // z is made last, so its id is above those of x and two. Given first in the sum below, it forces
  // a reorder: {z, x, 2} is stored as {x, 2, z}.
  ExprId z = f.p.symbol("z", Domain::Real);
  // Branch values change, the condition stays.
  EXPECT_EQ(with_children(f.p, f.pw, ChildList{z, f.y}, Children::Rewritable), f.p.piecewise({{f.cond, z}}, f.y));
  // A binder keeps its bound variable when only its other fields are given.
  ExprId body = f.p.lt(f.t, z);
  EXPECT_EQ(with_children(f.p, f.q, ChildList{body}, Children::Unbound), f.p.forall(f.t, body));
  EXPECT_EQ(with_children(f.p, f.rs, ChildList{z, body}, Children::Unbound), f.p.intern(node::RootSum{z, f.t, body}));
  EXPECT_EQ(bound_variable(f.p.node(f.rs)), f.t);
  EXPECT_EQ(bound_variable(f.p.node(f.pw)), std::nullopt);
  // Sums come back in canonical order; calls keep their name.
  EXPECT_EQ(with_children(f.p, f.sum, ChildList{z, f.x, f.two}), f.p.add({f.two, f.x, z}));
  EXPECT_EQ(with_children(f.p, f.call, ChildList{z}), f.p.func("sin", {z}));
  // A fixed-arity node given the wrong number of children is a programming error.
  EXPECT_THROW(with_children(f.p, f.o, ChildList{f.x, f.y}, Children::Terms), InternalError);
}

}  // namespace

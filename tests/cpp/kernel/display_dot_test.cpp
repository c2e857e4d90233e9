/*
 * Checks the text that expr_to_dot produces for expressions built in a fresh ExprPool per test.
 * Nodes are named after their pool ids, so the order in which a test creates its expressions fixes
 * the expected n0, n1 and so on. The walk starts at the root: a node's own line, then each child's
 * subtree followed by the edge to that child.
 */
#include <gtest/gtest.h>

#include "kernel/display_dot.hpp"

using namespace quorvane;

namespace {

const std::string kHead = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";

TEST(Dot, LoneSymbolAndSumOrder) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  EXPECT_EQ(expr_to_dot(p, x), kHead + "  n0 [label=\"sym\\nx\"];\n}\n");
  ExprId one = p.integer_i32(1);
  ExprId s = p.intern(node::Add{{one, x}});
  // The sum was created last, so it is n2, yet it is printed first; its children follow in stored
  // order, 1 before x.
  EXPECT_EQ(expr_to_dot(p, s), kHead +
                                   "  n2 [label=\"Add\"];\n  n1 [label=\"int\\n1\"];\n  n2 -> n1;\n"
                                   "  n0 [label=\"sym\\nx\"];\n  n2 -> n0;\n}\n");
}

TEST(Dot, SharedChildrenAreDrawnOnceWithEveryEdge) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId xx = p.intern(node::Mul{{x, x}});
  EXPECT_EQ(expr_to_dot(p, xx), kHead + "  n1 [label=\"Mul\"];\n  n0 [label=\"sym\\nx\"];\n  n1 -> n0;\n  n1 -> n0;\n}\n");
  // Edges come after the child's whole subtree.
  ExprId sq = p.intern(node::Pow{xx, p.integer_i32(2)});
  EXPECT_EQ(expr_to_dot(p, sq), kHead +
                                    "  n3 [label=\"Pow\"];\n  n1 [label=\"Mul\"];\n  n0 [label=\"sym\\nx\"];\n"
                                    "  n1 -> n0;\n  n1 -> n0;\n  n3 -> n1;\n  n2 [label=\"int\\n2\"];\n  n3 -> n2;\n}\n");
}

TEST(Dot, LabelsAndChildOrder) {
  ExprPool p;
  ExprId q = p.symbol("a\"b\\c", Domain::Real);
  EXPECT_NE(expr_to_dot(p, q).find("[label=\"sym\\na\\\"b\\\\c\"]"), std::string::npos);
  ExprId c = p.symbol("c", Domain::Real), w = p.symbol("w", Domain::Real), d = p.symbol("d", Domain::Real);
  std::string pw = expr_to_dot(p, p.piecewise({{c, w}}, d));
  // c, w and d have ids 1, 2 and 3 because q took 0, so this checks the edge order condition,
  // value, default.
  size_t ec = pw.find("-> n1;"), ew = pw.find("-> n2;"), ed = pw.find("-> n3;");
  EXPECT_TRUE(ec < ew && ew < ed) << pw;
  ExprId rs = p.intern(node::RootSum{c, w, d});
  // A RootSum is drawn as a leaf: its three parts get neither nodes nor edges.
  EXPECT_EQ(expr_to_dot(p, rs), kHead + "  n" + std::to_string(raw(rs)) + " [label=\"RootSum\"];\n}\n");
  struct Case { ExprId e; const char* label; };
  for (Case k : {Case{p.float_(53, 0.5), "float\\n5.0000000000000000e-1"}, {p.rational_i32(-1, 2), "rat\\n-1/2"},
                 {p.lt(c, w), "pred\\n<"}, {p.pred_true(), "pred\\nTrue"}, {p.func("f", {}), "fn\\nf"}})
    EXPECT_NE(expr_to_dot(p, k.e).find(std::string("[label=\"") + k.label + "\"]"), std::string::npos) << k.label;
}

TEST(Dot, DeepChainNeedsNoNativeRecursion) {
  ExprPool p;
  ExprId e = p.symbol("x", Domain::Real);
  for (int k = 0; k < 200000; ++k) e = p.func("f", {e});
  std::string s = expr_to_dot(p, e);
  // Two header lines, 200000 calls plus x, one edge per call, and the closing brace.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2 + 200001 + 200000 + 1);
}

}  // namespace

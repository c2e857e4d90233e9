// A closed operand gate lets the engine skip a rule at a sum or product: that
// is sound only if the rule would have declined there and interned nothing
// (a node interned on the way changes the ids, and so the order, of every
// later node).
#include <gtest/gtest.h>

#include <random>

#include "simplify/builtin_rules.hpp"
#include "simplify/operand_gates.hpp"
#include "simplify/rule_lists.hpp"
#include "fixture.hpp"

namespace qtest {
namespace {

class Gates : public ExprFixture {
 protected:
  // Operands that open each gate or come close to it: numbers (0, 1, −1,
  // rationals), powers of I, integer powers (exponent 0 too), products with
  // coefficients of one and of several factors, nested sums and products,
  // non-commuting symbols, and ∞.
  // Every gate open at e, as bits.
  uint8_t open_gates(ExprId e) {
    OperandGates gates(e, p);
    uint8_t open = 0;
    for (uint8_t bit = 1; bit != 0 && bit <= operand_gate::NumberPair; bit <<= 1)
      if (gates.open(bit)) open |= bit;
    return open;
  }

  std::vector<ExprId> atoms() {
    ExprId i = p.imaginary_unit();
    ExprId A = NC("A"), B = NC("B");
    return {a, b, c, I(0), I(1), I(-1), I(2), R(1, 2), R(0, 1), i, pw(i, I(2)), pw(a, I(0)), pw(a, I(2)),
            pw(b, I(-1)), pw(a, R(1, 2)), mul({I(2), a}), mul({I(3), a, b}), mul({I(0), b}), mul({R(1, 2), a, c}),
            mul({I(-1), add({a, b})}), add({a, b}), mul({a, b}), A, B, raw_mul({A, B}), inf, f("sin", a)};
  }
};

TEST_F(Gates, AClosedGateMeansTheRuleDeclinesAndInternsNothing) {
  const std::vector<ExprId> pool_atoms = atoms();
  RuleList rules = default_rules(false);
  std::mt19937_64 rng(20261215);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  size_t skipped = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<ExprId> ops(1 + pick(5));
    for (ExprId& o : ops) o = pool_atoms[pick(pool_atoms.size())];
    // Raw nodes keep the operands as drawn (unsorted, nested, with units);
    // canonical ones are what the constructors make of them.
    const bool sum = pick(2) == 0, raw = pick(2) == 0;
    ExprId e = raw ? (sum ? raw_add(ops) : raw_mul(ops)) : (sum ? add(ops) : mul(ops));
    const NodeKind k = p.kind(e);
    if (k != NodeKind::Add && k != NodeKind::Mul) continue;
    OperandGates gates(e, p);
    for (const auto& rule : rules) {
      const uint8_t gate = builtin_operand_gate(*rule);
      if (!(rule->kind_mask() & kind_bit(k)) || gate == 0 || gates.open(gate)) continue;
      ++skipped;
      const size_t before = p.len();
      EXPECT_FALSE(rule->apply(e, p)) << rule->name() << " fires at " << text(e);
      EXPECT_EQ(p.len(), before) << rule->name() << " interns at " << text(e);
    }
  }
  EXPECT_GT(skipped, 1000u);  // the table reaches the gates at all
}

TEST_F(Gates, OpenGatesOfTypicalOperands) {
  namespace g = operand_gate;
  ExprId i = p.imaginary_unit();
  ExprId zero = I(0), one = I(1);  // in this order: ids decide whether operands are sorted
  struct Case {
    ExprId e;
    uint8_t open;
  };
  const Case cases[] = {
      {add({a, b}), 0},
      {add({a, I(2), I(3)}), g::Numbers},
      {add({a, mul({I(2), a})}), 0},  // like terms are collect's to find
      {raw_add({b, a}), g::Unsorted},
      {raw_add({a, add({b, c})}), g::Nested},
      {mul({a, b}), 0},
      {mul({i, pw(i, I(3)), a}), g::Numbers},  // I·I³: two powers of I
      {mul({i, a}), g::Numbers},               // one I: const_fold looks, and declines
      {mul({cx, pw(cx, I(2))}), 0},            // a complex symbol that is not I
      {mul({I(-1), add({a, b})}), g::NumberPair},
      {mul({I(2), a, b}), 0},
      {raw_mul({a, zero, one}), g::Zero | g::One | g::Numbers},
      {raw_mul({a, one, zero}), g::Zero | g::One | g::Numbers | g::Unsorted},
      {raw_mul({NC("A"), NC("B"), NC("A")}), g::Unsorted},  // canonical_order then sees they do not commute
  };
  for (const Case& k : cases) EXPECT_EQ(open_gates(k.e), k.open) << text(k.e);
}

}  // namespace
}  // namespace qtest

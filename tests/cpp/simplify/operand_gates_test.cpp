// A closed operand gate lets the engine skip a rule at a sum, product, power
// or call: that is sound only if the rule would have declined there and interned nothing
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
    for (unsigned bit = 1; bit <= 0x80; bit <<= 1)
      if (gates.open(uint8_t(bit))) open |= uint8_t(bit);
    return open;
  }

  std::vector<ExprId> atoms() {
    ExprId i = p.imaginary_unit();
    ExprId A = NC("A"), B = NC("B");
    return {a, b, c, I(0), I(1), I(-1), I(2), R(1, 2), R(0, 1), i, pw(i, I(2)), pw(a, I(0)), pw(a, I(2)),
            pw(b, I(-1)), pw(a, R(1, 2)), mul({I(2), a}), mul({I(3), a, b}), mul({I(0), b}), mul({R(1, 2), a, c}),
            mul({I(-1), add({a, b})}), add({a, b}), mul({a, b}), A, B, raw_mul({A, B}), inf, f("sin", a),
            f("sqrt", a), f("sqrt", I(8)), f("sqrt", pw(a, I(2))), cx, pw(cx, I(3))};
  }

  // A power or call of drawn operands: raw powers keep a 0 or 1 exponent, and
  // the heads are those const_fold and the square-root rules look at, and one
  // they do not.
  ExprId power_or_call(const std::vector<ExprId>& ops, size_t shape, bool raw) {
    static constexpr const char* kHeads[] = {"sqrt", "arg", "conjugate", "re", "im", "ln", "exp", "sin", "tanh"};
    if (shape == 0) return raw ? p.intern(node::Pow{ops[0], ops[1 % ops.size()]}) : pw(ops[0], ops[1 % ops.size()]);
    if (shape == 1) return p.func("atan2", {ops[0], ops[1 % ops.size()]});
    return f(kHeads[(shape - 2) % std::size(kHeads)], ops[0]);
  }
};

TEST_F(Gates, AClosedGateMeansTheRuleDeclinesAndInternsNothing) {
  const std::vector<ExprId> pool_atoms = atoms();
  RuleList rules = default_rules(false);
  std::mt19937_64 rng(20261215);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  size_t skipped = 0, skipped_at_powers_and_calls = 0;
  for (int round = 0; round < 6000; ++round) {
    std::vector<ExprId> ops(1 + pick(5));
    for (ExprId& o : ops) o = pool_atoms[pick(pool_atoms.size())];
    // Raw nodes keep the operands as drawn (unsorted, nested, with units);
    // canonical ones are what the constructors make of them.
    const size_t shape = pick(4);
    const bool sum = shape == 0, raw = pick(2) == 0;
    ExprId e = shape == 3  ? power_or_call(ops, pick(11), raw)
               : raw       ? (sum ? raw_add(ops) : raw_mul(ops))
                           : (sum ? add(ops) : mul(ops));
    const NodeKind k = p.kind(e);
    if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Pow && k != NodeKind::Func) continue;
    OperandGates gates(e, p);
    for (const auto& rule : rules) {
      const uint8_t gate = builtin_operand_gate(*rule);
      if (!(rule->kind_mask() & kind_bit(k)) || gate == 0 || gates.open(gate)) continue;
      ++skipped;
      skipped_at_powers_and_calls += k == NodeKind::Pow || k == NodeKind::Func;
      const size_t before = p.len();
      EXPECT_FALSE(rule->apply(e, p)) << rule->name() << " fires at " << text(e);
      EXPECT_EQ(p.len(), before) << rule->name() << " interns at " << text(e);
    }
  }
  EXPECT_GT(skipped, 1000u);  // the table reaches the gates at all
  EXPECT_GT(skipped_at_powers_and_calls, 1000u);
}

TEST_F(Gates, OpenGatesOfTypicalOperands) {
  namespace g = operand_gate;
  ExprId i = p.imaginary_unit();
  ExprId zero = I(0), one = I(1);  // in this order: ids decide whether operands are sorted
  auto raw_pow = [&](ExprId base, ExprId e) { return p.intern(node::Pow{base, e}); };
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
      {raw_pow(a, I(2)), 0},
      {raw_pow(add({a, b}), I(-1)), 0},
      {raw_pow(a, zero), g::Zero},
      {raw_pow(a, one), g::One},
      {raw_pow(I(2), R(1, 3)), g::Numbers},
      {raw_pow(mul({I(2), a}), I(3)), g::Numbers},
      {raw_pow(mul({a, b}), I(3)), 0},
      {raw_pow(f("sqrt", a), I(-1)), g::Numbers},
      {raw_pow(f("sin", a), I(-1)), 0},
      {raw_pow(cx, I(2)), g::Numbers},  // a complex symbol may be I
      {raw_pow(pw(a, I(2)), R(1, 2)), g::RootOfPower},
      {raw_pow(a, b), 0},
      {f("sin", a), 0},
      {f("sin", zero), g::Numbers},
      {f("arg", a), g::Numbers},
      {f("sqrt", I(8)), g::Numbers | g::RootOfNumber},
      {f("sqrt", pw(a, I(2))), g::RootOfPower},
      {p.func("atan2", {I(1), I(2)}), 0},
  };
  for (const Case& k : cases) EXPECT_EQ(open_gates(k.e), k.open) << text(k.e);
}

}  // namespace
}  // namespace qtest

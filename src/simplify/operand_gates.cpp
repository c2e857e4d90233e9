#include "simplify/operand_gates.hpp"

#include <algorithm>

namespace quorvane {

namespace {

bool is_number_kind(NodeKind k) { return k == NodeKind::Integer || k == NodeKind::Rational; }

// The Integer value of an exponent when it is 0 or 1.
uint8_t unit_exponent_gates(const ExprData& exp) {
  const auto* z = std::get_if<node::Integer>(&exp);
  if (!z) return 0;
  if (z->value.is_zero()) return operand_gate::Zero;
  return z->value.is_one() ? operand_gate::One : 0;
}

// A power b^e: const_fold takes apart powers of I, 1^number, numbers, and
// products with a numeric factor, powers and square roots to an Integer;
// sqrt_of_even_power looks at a power to a Rational.
uint8_t power_gates(const node::Pow& p, const ExprPool& pool) {
  const ExprData& exp = pool.node(p.exp);
  const NodeKind ek = kind_of(exp);
  if (!is_number_kind(ek)) return 0;
  uint8_t open = unit_exponent_gates(exp);
  const PoolEntry& base = pool.entry(p.base);
  const NodeKind bk = kind_of(base.node);
  if (is_number_kind(bk)) open |= operand_gate::Numbers;
  if (ek == NodeKind::Integer) {
    // A product is taken apart for its numeric factors (a −1 among them).
    const bool takes_apart = (bk == NodeKind::Mul && (base.operands & operand_flags::Number)) || bk == NodeKind::Pow ||
                             (bk == NodeKind::Func && pool.head(p.base) == Head::sqrt) ||
                             (bk == NodeKind::Symbol && std::get<node::Symbol>(base.node).domain == Domain::Complex);
    if (takes_apart) open |= operand_gate::Numbers;
  }
  if (ek == NodeKind::Rational && bk == NodeKind::Pow) open |= operand_gate::RootOfPower;
  return open;
}

// A call f(a): const_fold folds a number argument under most heads and looks
// further under arg and conjugate, and at max and min of two arguments; the
// square-root rules look at √number and √power.
uint8_t call_gates(ExprId id, const node::Func& f, const ExprPool& pool) {
  const Head head = pool.head(id);
  if (f.args.size() == 2 && (head == Head::max || head == Head::min)) return operand_gate::Numbers;
  if (f.args.size() != 1) return 0;
  const NodeKind ak = pool.kind(f.args[0]);
  uint8_t open = 0;
  if (is_number_kind(ak) || head == Head::arg || head == Head::conjugate) open |= operand_gate::Numbers;
  if (head == Head::sqrt) {
    if (is_number_kind(ak)) open |= operand_gate::RootOfNumber;
    if (ak == NodeKind::Pow) open |= operand_gate::RootOfPower;
  }
  return open;
}

}  // namespace

OperandGates::OperandGates(ExprId id, const ExprPool& pool) : id_(id), pool_(pool) {
  const PoolEntry& e = pool.entry(id);
  switch (kind_of(e.node)) {
    case NodeKind::Pow:
      open_ = power_gates(std::get<node::Pow>(e.node), pool);
      scanned_ = true;
      return;
    case NodeKind::Func:
      open_ = call_gates(id, std::get<node::Func>(e.node), pool);
      scanned_ = true;
      return;
    default: break;
  }
  const uint8_t flags = e.operands;
  if (flags & operand_flags::SameKind) open_ |= operand_gate::Nested;
  if (flags & operand_flags::Zero) open_ |= operand_gate::Zero;
  if (flags & operand_flags::One) open_ |= operand_gate::One;
  // const_fold counts numbers, and in a product powers of I; one I alone opens it too.
  const bool sum = kind_of(e.node) == NodeKind::Add;
  if (flags & (sum ? operand_flags::Numbers : operand_flags::Numbers | operand_flags::Imaginary))
    open_ |= operand_gate::Numbers;
}

void OperandGates::scan() {
  scanned_ = true;
  const PoolEntry& e = pool_.entry(id_);
  const bool sum = kind_of(e.node) == NodeKind::Add;
  const std::vector<ExprId>& ops = sum ? std::get<node::Add>(e.node).children : std::get<node::Mul>(e.node).children;
  if (!std::ranges::is_sorted(ops)) open_ |= operand_gate::Unsorted;
  if (!sum && ops.size() == 2 && (e.operands & operand_flags::Number)) open_ |= operand_gate::NumberPair;
}

}  // namespace quorvane

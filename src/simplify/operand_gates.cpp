#include "simplify/operand_gates.hpp"

#include "simplify/node_tests.hpp"

namespace quorvane {

OperandGates::OperandGates(ExprId id, const ExprPool& pool) : id_(id), pool_(pool) {
  const uint8_t flags = pool.entry(id).operands;
  if (flags & operand_flags::SameKind) open_ |= operand_gate::Nested;
  if (flags & operand_flags::Zero) open_ |= operand_gate::Zero;
  if (flags & operand_flags::One) open_ |= operand_gate::One;
}

void OperandGates::scan() {
  scanned_ = true;
  const ExprData& n = pool_.node(id_);
  const bool sum = kind_of(n) == NodeKind::Add;
  const std::vector<ExprId>& ops = sum ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
  int numbers = 0, powers_of_i = 0;
  bool sorted = true;
  ExprId previous{};
  for (ExprId c : ops) {
    sorted = sorted && !(c < previous);
    previous = c;
    const ExprData& cn = pool_.node(c);
    switch (kind_of(cn)) {
      case NodeKind::Integer:
      case NodeKind::Rational: ++numbers; break;
      // Powers of I as const_fold counts them.
      case NodeKind::Symbol:
        powers_of_i += !sum && std::get<node::Symbol>(cn).domain == Domain::Complex && is_imaginary_unit(pool_, c);
        break;
      case NodeKind::Pow: {
        if (sum) break;
        const auto& p = std::get<node::Pow>(cn);
        powers_of_i += pool_.kind(p.exp) == NodeKind::Integer && is_imaginary_unit(pool_, p.base);
        break;
      }
      default: break;
    }
  }
  if (numbers >= 2 || powers_of_i >= 2) open_ |= operand_gate::Numbers;
  if (!sorted) open_ |= operand_gate::Unsorted;
  if (!sum && ops.size() == 2 && numbers >= 1) open_ |= operand_gate::NumberPair;
}

}  // namespace quorvane

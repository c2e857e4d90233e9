#include "simplify/operand_gates.hpp"

#include <algorithm>

namespace quorvane {

OperandGates::OperandGates(ExprId id, const ExprPool& pool) : id_(id), pool_(pool) {
  const PoolEntry& e = pool.entry(id);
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

/*
 * Turns a node kind into the one mask bit that rules are matched against.
 */
#include "simplify/rule.hpp"

namespace quorvane {

NodeKindMask kind_bit(NodeKind k) {
  switch (k) {
    case NodeKind::Add: return kind_bits::Add;
    case NodeKind::Mul: return kind_bits::Mul;
    case NodeKind::Pow: return kind_bits::Pow;
    case NodeKind::Func: return kind_bits::Func;
    case NodeKind::Integer: return kind_bits::Integer;
    case NodeKind::Rational: return kind_bits::Rational;
    case NodeKind::Float: return kind_bits::Float;
    case NodeKind::Symbol: return kind_bits::Symbol;
    // Kinds without a bit of their own share Other, so a mask cannot separate them.
    default: return kind_bits::Other;
  }
}

}  // namespace quorvane

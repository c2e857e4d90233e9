#pragma once
// What the cleaning rules of sums and products look for among the operands.
// A rule whose gate is closed at a node would decline it without interning
// anything, so the engine does not ask it; where the gate is open the rule
// keeps its own test and decides alone. Most gates are read from the facts
// the pool noted about the operands when it stored the node (operand_flags);
// the others need the operand list, read once per node when the first rule
// that needs them comes up.
#include <cstdint>

#include "kernel/pool.hpp"

namespace quorvane {

namespace operand_gate {
// Read from the node's entry.
inline constexpr uint8_t Nested = 1;   // a sum in a sum, a product in a product (flatten_*)
inline constexpr uint8_t Zero = 2;     // an Integer 0 (mul_zero, add_zero)
inline constexpr uint8_t One = 4;      // an Integer 1 (mul_one)
inline constexpr uint8_t Numbers = 8;  // two numbers, or a power of I in a product (const_fold)
// Read from the operand list.
inline constexpr uint8_t Unsorted = 16;    // operands out of id order (canonical_order)
inline constexpr uint8_t NumberPair = 32;  // a product of two operands, one a number (distribute_neg_over_add)
inline constexpr uint8_t Scanned = Unsorted | NumberPair;
}  // namespace operand_gate

// The gates of one sum or product.
class OperandGates {
 public:
  OperandGates(ExprId id, const ExprPool& pool);
  // Whether some gate of `gates` is open.
  bool open(uint8_t gates) {
    if ((gates & operand_gate::Scanned) && !scanned_) scan();
    return gates & open_;
  }

 private:
  void scan();
  ExprId id_;
  const ExprPool& pool_;
  uint8_t open_ = 0;
  bool scanned_ = false;
};

}  // namespace quorvane

#pragma once
// What the cleaning rules of sums, products, powers and calls look for among
// the operands. A rule whose gate is closed at a node would decline it without
// interning anything, so the engine does not ask it; where the gate is open
// the rule keeps its own test and decides alone. At a sum or product most
// gates are read from the facts the pool noted about the operands when it
// stored the node (operand_flags); the others need the operand list, read once
// per node when the first rule that needs them comes up. At a power or call
// the gates are read from the base and exponent, or the head and argument.
#include <cstdint>

#include "kernel/pool.hpp"

namespace quorvane {

namespace operand_gate {
// Read from the node's entry.
inline constexpr uint8_t Nested = 1;  // a sum in a sum, a product in a product (flatten_*)
// An Integer 0 (mul_zero, add_zero); at a power, an Integer 0 exponent (pow_zero).
inline constexpr uint8_t Zero = 2;
// An Integer 1 (mul_one); at a power, an Integer 1 exponent (pow_one).
inline constexpr uint8_t One = 4;
// What const_fold folds: two numbers, or a power of I in a product; at a
// power, a number exponent over a base it can take apart; at a call of one
// argument, a number argument, or a head (arg, conjugate) that looks further;
// max and min of two arguments.
inline constexpr uint8_t Numbers = 8;
// Read from the operand list.
inline constexpr uint8_t Unsorted = 16;    // operands out of id order (canonical_order)
inline constexpr uint8_t NumberPair = 32;  // a product of two operands, one a number (distribute_neg_over_add)
inline constexpr uint8_t Scanned = Unsorted | NumberPair;
// Read at powers and calls.
inline constexpr uint8_t RootOfPower = 64;    // a power to a Rational, or √, of a power (sqrt_of_even_power)
inline constexpr uint8_t RootOfNumber = 128;  // √ of a number (sqrt_integer)
}  // namespace operand_gate

// The gates of one sum, product, power or call.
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

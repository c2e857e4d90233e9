#pragma once
// Where an exact constant lies against a set (a range of a function, the
// declared domain of an unknown), decided on enclosures refined until they
// decide: real balls at growing precision, a complex ball for values that
// hold the imaginary unit, and, where no enclosure decides (a value on a
// closed bound, an integer), an exact test after simplification.
#include <cstdint>
#include <functional>
#include <optional>

#include "kernel/pool.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane::solver {

// Parametric: the value holds a symbol other than pi and the imaginary unit
// (the answer stands for the values where it is inside); Undecided: a
// constant that nothing placed.
enum class RangeVerdict : uint8_t { Outside, Inside, Parametric, Undecided };

struct PlacementTests {
  // On a real enclosure at `prec` bits: inside (true), outside (false), or
  // not told (the ball straddles a bound).
  std::function<std::optional<bool>(const ArbBall& value, uint32_t prec)> real_side;
  // The verdict for a value proven not real.
  bool non_real_inside = false;
  // Tried once no enclosure decided: inside, outside, or not told.
  std::function<std::optional<bool>()> exact;
};

// The precisions tried run from 64 bits to kLastPlacementPrec: enough to
// tell 1 + e^(−20000) from 1.
inline constexpr uint32_t kLastPlacementPrec = uint32_t(1) << 16;

RangeVerdict place_constant(ExprId value, ExprPool& pool, const PlacementTests& tests);

// Whether e simplifies to the number 0 (false for an expression too large to
// simplify).
bool simplifies_to_zero(ExprId e, ExprPool& pool);

}  // namespace quorvane::solver

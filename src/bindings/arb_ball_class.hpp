#pragma once
// `ArbBall`: one immutable real ball of the ball arithmetic. Every operation
// works on copies and returns a new object.
#include "bindings/py.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane::py {

PyObject* arb_ball_type();  // borrowed; created on first use

bool is_arb_ball(PyObject* o);  // the class or a subclass
const ArbBall& arb_ball_of(PyObject* o);
Ref new_arb_ball(ArbBall&& ball);  // moved into the new object

}  // namespace quorvane::py

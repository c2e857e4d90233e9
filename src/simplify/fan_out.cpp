/*
 * Holds a per-thread flag that a scope object raises; its destructor restores the earlier value,
 * so scopes nest.
 */
#include "simplify/fan_out.hpp"

namespace quorvane {

namespace {
thread_local bool t_may_fan_out = false;
}  // namespace

FanOutScope::FanOutScope() : previous_(t_may_fan_out) { t_may_fan_out = true; }
FanOutScope::~FanOutScope() { t_may_fan_out = previous_; }

bool rules_may_fan_out() { return t_may_fan_out; }

}  // namespace quorvane

/*
 * Keeps one mode per thread; each scope restores the value it found, so nested scopes must end in
 * reverse order.
 */
#include "integrate/rational/nesting_mode.hpp"

namespace quorvane {

namespace {
thread_local uint8_t t_mode = 0;
}  // namespace

uint8_t integration_nesting_mode() { return t_mode; }

NestingModeScope::NestingModeScope(uint8_t mode) : saved_(t_mode) { t_mode = mode; }
NestingModeScope::~NestingModeScope() { t_mode = saved_; }

}  // namespace quorvane

#pragma once
// Process-wide tables of big integers and rationals; a value is a table position.
#include <gmpxx.h>

#include "velmora/util/common.hpp"

namespace velmora {

// Results larger than this many bits yield no value instead of exhausting memory.
constexpr size_t kMaxBigBits = size_t(1) << 22;

Value intern_big_int(const mpz_class& z);
mpz_class lookup_big_int(Value v);
Value intern_big_rat(const mpq_class& q);  // q must be canonical
mpq_class lookup_big_rat(Value v);

}  // namespace velmora

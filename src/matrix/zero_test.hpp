#pragma once
// The three-valued zero test of matrix entries, and the per-thread record of
// the expression whose vanishing an operation left undecided (the error
// converters read it to name that expression).
#include <cstdint>
#include <optional>
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

enum class ZeroVerdict : uint8_t { Zero = 0, NonZero = 1, Undecided = 2 };

// Simplifies, then runs zero_test_core at depth 0.
ZeroVerdict entry_zero_test(ExprPool& pool, ExprId id);
// Literals, structure (depth < 8), interval sampling, the exact reduction of
// radicals, four simplifications.
ZeroVerdict zero_test_core(ExprPool& pool, ExprId id, unsigned depth);

struct ZeroTestRecord {
  std::string entry;  // plain text of the expression
  bool is_determinant = false;
};

void clear_undecided_entry();
void record_undecided_entry(const ExprPool& pool, ExprId id, bool is_determinant);
std::optional<ZeroTestRecord> take_undecided_entry();

}  // namespace quorvane

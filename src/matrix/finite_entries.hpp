#pragma once
// Matrices with NaN or an infinity among their entries lie outside every
// field the operations work over: arithmetic with them has no value to
// eliminate, factor or verify. Every operation refuses them the way
// elimination refuses an entry it cannot decide, naming the entry.
#include "matrix/matrix.hpp"

namespace quorvane {

// Whether an expression holds NaN or an infinity (a non-finite float, the
// infinity symbol or one of the names that stand for it).
bool holds_non_finite(const ExprPool& pool, ExprId id);

// True, with the first such entry (row-major) recorded as the undecided
// entry, when the matrix has one; the caller then returns its family's
// refusal that reports the record.
bool records_non_finite_entry(const Matrix& m, const ExprPool& pool);

}  // namespace quorvane

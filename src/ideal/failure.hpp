#pragma once
// The one failure type of the ideal code: an exhausted budget (or a cap of
// our own, reported the same way), a cancellation, or an IdealError. Refusals
// of primary decomposition and the radical also leave a per-thread note that
// tells the binding which of the two refused.
#include <expected>
#include <string_view>
#include <variant>

#include "budget/budget.hpp"

namespace quorvane::ideal {

enum class IdealErrorKind : uint8_t { EmptyGenerators, InconsistentNVars, RecursionDepth, Unsupported };

struct IdealError {
  IdealErrorKind kind;
  std::string_view message;  // a constant of the program; the display text
};

IdealError ideal_error(IdealErrorKind kind);
IdealError unsupported(std::string_view constant_message);

inline constexpr std::string_view kExponentOverflow =
    "exponent overflow: a monomial exponent or total degree would pass 2^32 - 1";

struct GbFailure {
  std::variant<BudgetError, IdealError> kind;
};

GbFailure exponent_overflow();
// A cap of the engine itself, reported as an exhausted step budget.
GbFailure cap_exhausted(uint64_t limit, uint64_t taken);

// Polls the cancel flag and charges one budget step.
std::expected<void, GbFailure> poll();

// Coefficient arithmetic is charged one step per this many word operations:
// a step of a normal form over word-size coefficients costs about as much.
inline constexpr uint64_t kWordOpsPerStep = 32;

// The work of one basis computation, summed over all its normal forms while a
// scope is open on the thread (the outermost scope counts), so that the step
// limit bounds the computation, not each of its normal forms alone.
class WorkScope {
 public:
  WorkScope();
  ~WorkScope();
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  uint64_t total_ = 0;
  bool owner_ = false;
};

// The open scope's total, or `own` when no scope is open.
uint64_t* scoped_work(uint64_t* own);

// The work of a normal form, charged against the step cap: each reduction
// step counts one plus its coefficient arithmetic (word operations, in steps
// of kWordOpsPerStep), so a normal form whose coefficients swell to thousands
// of bits meets the cap after the same arithmetic as one of many small steps.
// The budget and the cancel flag are polled every 64 steps.
struct StepCounter {
  uint64_t own = 0;
  uint64_t* work = scoped_work(&own);
  uint64_t steps = 0;
  uint64_t arithmetic = 0;  // word operations not yet a whole step
  uint64_t cap = budget_step_cap();

  StepCounter() = default;
  StepCounter(const StepCounter&) = delete;
  StepCounter& operator=(const StepCounter&) = delete;

  std::expected<void, GbFailure> tick(uint64_t word_ops = 0) {
    ++steps;
    arithmetic += word_ops;
    *work += 1 + arithmetic / kWordOpsPerStep;
    arithmetic %= kWordOpsPerStep;
    if (*work > cap) return std::unexpected(cap_exhausted(cap, *work));
    if (steps % 64 == 0) return poll();
    return {};
  }
};

enum class IdealRefusalKind : uint8_t { Radical = 0, PrimaryDecomposition = 1 };
struct IdealRefusalNote {
  std::string_view message;
  IdealRefusalKind kind;
};

void clear_ideal_refusal_note();
void set_ideal_refusal_note(std::string_view message, IdealRefusalKind kind);
std::optional<IdealRefusalNote> take_ideal_refusal_note();

// Sets the note and returns the matching Unsupported failure.
GbFailure refuse(std::string_view message, IdealRefusalKind kind);

}  // namespace quorvane::ideal

/*
 * Builds the failure values of the ideal code and keeps two pieces of per-thread state: the work
 * total that nested computations share, and the note of the latest refusal. A refusal stores its
 * note before its failure is returned, and the note stays until taken, cleared or overwritten.
 * Being thread-local, neither needs a lock.
 */
#include "ideal/failure.hpp"

#include <optional>
#include <utility>

namespace quorvane::ideal {

namespace {
thread_local std::optional<IdealRefusalNote> t_note;
// Points into the outermost live WorkScope, which must therefore be destroyed on the thread that
// opened it.
thread_local uint64_t* t_scoped_work = nullptr;
}  // namespace

WorkScope::WorkScope() {
  // A nested scope leaves owner_ false, so its destructor keeps the outer total in place.
  if (t_scoped_work) return;
  t_scoped_work = &total_;
  owner_ = true;
}

WorkScope::~WorkScope() {
  if (owner_) t_scoped_work = nullptr;
}

uint64_t* scoped_work(uint64_t* own) { return t_scoped_work ? t_scoped_work : own; }

IdealError ideal_error(IdealErrorKind kind) {
  switch (kind) {
    case IdealErrorKind::EmptyGenerators: return {kind, "ideal generators must be non-empty"};
    case IdealErrorKind::InconsistentNVars: return {kind, "inconsistent n_vars across generators"};
    case IdealErrorKind::RecursionDepth: return {kind, "primary decomposition exceeded recursion depth"};
    case IdealErrorKind::Unsupported: break;
  }
  return {IdealErrorKind::Unsupported, "unsupported"};
}

// Only the view is stored, so the text must outlive the failure.
IdealError unsupported(std::string_view constant_message) {
  return {IdealErrorKind::Unsupported, constant_message};
}

GbFailure exponent_overflow() { return {unsupported(kExponentOverflow)}; }

GbFailure cap_exhausted(uint64_t limit, uint64_t taken) {
  return {BudgetError{BudgetError::Steps{limit, taken}}};
}

std::expected<void, GbFailure> poll() {
  if (auto r = budget_tick(); !r) return std::unexpected(GbFailure{r.error()});
  // The shared inner-loop poll also stops for an interpreter signal (Ctrl-C);
  // that one unwinds to the binding boundary, which has its error set already.
  try {
    budget_poll();
  } catch (const BudgetExhausted& e) {
    if (e.signal_pending) throw;
    return std::unexpected(GbFailure{e.error});
  }
  return {};
}

void clear_ideal_refusal_note() { t_note.reset(); }
void set_ideal_refusal_note(std::string_view message, IdealRefusalKind kind) { t_note = IdealRefusalNote{message, kind}; }
// The exchange empties the slot, so a second take returns nothing.
std::optional<IdealRefusalNote> take_ideal_refusal_note() { return std::exchange(t_note, std::nullopt); }

GbFailure refuse(std::string_view message, IdealRefusalKind kind) {
  set_ideal_refusal_note(message, kind);
  return {unsupported(message)};
}

}  // namespace quorvane::ideal

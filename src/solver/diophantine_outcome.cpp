/*
 * Turns a solver refusal into a coded error, whose message also serves as its string form.
 */
#include "solver/diophantine_outcome.hpp"

#include "errors/algebra_codes.hpp"

namespace quorvane::solver {

errors::CodedError DiophantineError::coded() const {
  // The enumerator's position is the variant passed on (Unsupported gives 2), so reordering Kind
  // changes it.
  const auto variant = static_cast<std::size_t>(kind);
  if (kind == Kind::Other || kind == Kind::Unsupported) return errors::coded(errors::kDiophantineErrors, variant, {text});
  return errors::coded(errors::kDiophantineErrors, variant);
}

std::string DiophantineError::to_string() const { return coded().message; }

}  // namespace quorvane::solver

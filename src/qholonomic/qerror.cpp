/*
 * Turns an error kind and its message into display text, a code and a coded error, and throws it
 * for the engine.
 */
#include "qholonomic/qerror.hpp"

#include "errors/analysis_codes.hpp"

namespace quorvane::qholonomic {

namespace {

// Indexed by Kind, so the order must follow the enum; the rows read in code() use the same index.
constexpr const char* kTemplates[] = {
    "q-holonomic: not a q-hypergeometric term: ", "q-holonomic: search exhausted: ",
    "q-holonomic: certificate failed exact verification: ", "q-holonomic: invalid input: ",
    "q-holonomic: unsupported: ",
};

}  // namespace

std::string QHolonomicError::display() const { return kTemplates[size_t(kind)] + message; }

std::string QHolonomicError::code() const { return std::string(errors::kQHolonomicRows[size_t(kind)].code); }

errors::CodedError QHolonomicError::coded() const {
  return errors::coded(errors::kQHolonomicErrors, size_t(kind), {message});
}

void fail(QHolonomicError::Kind kind, std::string message) { throw QHolonomicThrow({kind, std::move(message)}); }

}  // namespace quorvane::qholonomic

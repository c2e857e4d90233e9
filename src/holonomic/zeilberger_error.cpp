/*
 * Uses the numeric value of an error's kind as one shared index: into the message templates here
 * and into the error tables that give its code and coded form.
 */
#include "holonomic/zeilberger_error.hpp"

#include "errors/analysis_codes.hpp"

namespace quorvane::holonomic {

namespace {

// Entries must follow the order of Kind's enumerators: SearchExhausted has value 1 and so picks
// the second.
constexpr const char* kTemplates[] = {
    "holonomic: not a proper hypergeometric term: ",
    "holonomic: search exhausted: ",
    "holonomic: certificate failed exact verification: ",
    "holonomic: invalid input: ",
};

}  // namespace

std::string ZeilbergerError::display() const { return kTemplates[size_t(kind)] + message; }

std::string ZeilbergerError::code() const { return std::string(errors::kZeilbergerRows[size_t(kind)].code); }

errors::CodedError ZeilbergerError::coded() const {
  const std::string text = display();
  return errors::coded(errors::kZeilbergerErrors, size_t(kind), {text});
}

}  // namespace quorvane::holonomic

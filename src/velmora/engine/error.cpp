/*
 * Renders an engine error as the text shown to the user. The kind selects the wording and decides
 * which fields are read, so whoever creates an error must fill in the fields its kind uses here.
 * Some fields serve several kinds: the old value is one side of a failed merge but also the value
 * that could not be extracted. Kinds tied to a place in the source put that place on a line of its
 * own before the message.
 */
#include "velmora/engine/error.hpp"

#include <fmt/format.h>

namespace velmora {

std::string EngineError::text() const {
  auto joined_values = [&](const char* sep) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out += sep;
      out += value_debug(values[i]);
    }
    return out;
  };
  switch (kind) {
    case Kind::ParseError: {
      std::string out = parse.span.display();
      out += "\nparse error: ";
      out += parse.message;
      return out;
    }
    // The prefix is added here, so a failed table lookup in an action reads "Not found: No value
    // found for f [a, b]".
    case Kind::NotFoundError: return "Not found: " + message;
    case Kind::TypeError: return type_error.text();
    case Kind::TypeErrors: {
      std::string out = "Errors:\n";
      for (size_t i = 0; i < type_errors.size(); ++i) {
        if (i) out += "\n";
        out += type_errors[i].text();
      }
      return out;
    }
    case Kind::CheckError: {
      std::string out = span.display() + "\nCheck failed: \n";
      for (size_t i = 0; i < facts.size(); ++i) {
        if (i) out += "\n";
        out += fact_text(facts[i]);
      }
      return out;
    }
    case Kind::NoSuchRuleset: return span.display() + "\nNo such ruleset: " + name.str();
    case Kind::CombinedRulesetError:
      return span.display() + "\nAttempted to add a rule to combined ruleset " + name.str() +
             ". Combined rulesets may only depend on other rulesets.";
    case Kind::PrimitiveError: {
      std::string p = prim_debug(primitive);
      // The name appears twice, the second time as a call: p on values a and b ends in "(p a b)".
      return fmt::format("Evaluating primitive {} failed. ({} {})", p, p, joined_values(" "));
    }
    case Kind::MergeError:
      return fmt::format("Illegal merge attempted for function {}, {} != {}", name.text(), value_debug(old_value),
                         value_debug(new_value));
    case Kind::Pop: return span.display() + "\nTried to pop too much";
    case Kind::ExpectFail: return span.display() + "\nCommand should have failed.";
    case Kind::IoError: return span.display() + "\nIO error: " + path + ": " + message;
    case Kind::SubsumeMergeError: return "Cannot subsume function with merge: " + name.str();
    case Kind::ExtractError: return "extraction failure: " + value_debug(old_value);
    case Kind::Stopped: return message;
  }
  // Reached only by a kind that has no case above, which then yields empty text.
  return "";
}

}  // namespace velmora

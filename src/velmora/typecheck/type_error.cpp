/*
 * Turns a TypeError into its message text, with one format per kind. Kinds about an expression
 * take the position from expr.span, while those about a name use span, so the code that builds an
 * error must fill the fields its kind reads. A failure of all alternatives includes the texts of
 * its nested errors by recursion.
 */
#include "velmora/typecheck/type_error.hpp"

#include <fmt/format.h>

#include "velmora/sort/sort.hpp"

namespace velmora {

std::string TypeError::text() const {
  switch (kind) {
    case Kind::Arity:
      return fmt::format("{}\nArity mismatch, expected {} args: {}", expr.span.display(), expected_count, expr_text(expr));
    // Both sorts are dereferenced, so expected and actual must be set for this kind.
    case Kind::Mismatch:
      return fmt::format("{}\n Expect expression {} to have type {}, but get type {}", expr.span.display(),
                         expr_text(expr), expected->name().text(), actual->name().text());
    case Kind::Unbound: return fmt::format("{}\nUnbound symbol {}", span.display(), name.text());
    case Kind::UndefinedSort: return fmt::format("{}\nUndefined sort {}", span.display(), name.text());
    case Kind::DisallowedSort:
      return fmt::format("{}\nSort {} definition is disallowed: {}", span.display(), name.text(), reason);
    case Kind::UnboundFunction: return fmt::format("{}\nUnbound function {}", span.display(), name.text());
    case Kind::FunctionAlreadyBound: return fmt::format("{}\nFunction already bound {}", span.display(), name.text());
    case Kind::SortAlreadyBound: return fmt::format("{}\nSort {} already declared.", span.display(), name.text());
    case Kind::PrimitiveAlreadyBound:
      return fmt::format("{}\nPrimitive {} already declared.", span.display(), name.text());
    // Has no position, because to_type_error fills in only the kind for it.
    case Kind::FunctionTypeMismatch: return "Function type mismatch";
    case Kind::PresortNotFound: return fmt::format("{}\nPresort {} not found.", span.display(), name.text());
    case Kind::InferenceFailure:
      return fmt::format("{}\nFailed to infer a type for: {}", expr.span.display(), expr_text(expr));
    case Kind::AlreadyDefined: return fmt::format("{}\nVariable {} was already defined", span.display(), name.text());
    case Kind::ConstructorOutputNotSort:
      return fmt::format("{}\nThe output type of constructor function {} must be sort", span.display(), name.text());
    case Kind::LookupInRuleDisallowed:
      return fmt::format("{}\nValue lookup of non-constructor function {} in rule is disallowed.", span.display(),
                         name.text());
    case Kind::AllAlternativeFailed: {
      std::string out = "All alternative definitions considered failed\n";
      // The two spaces indent only the first line of a nested text: a nested Mismatch gets them
      // before its span, while its second line keeps the indent of its own format.
      for (auto& e : nested) out += "  " + e.text() + "\n";
      return out;
    }
  }
  return "";
}

}  // namespace velmora

#include "derivative/tidy.hpp"

#include "simplify/rule_lists.hpp"

namespace quorvane {

Tidier::Tidier(ExprPool& pool) : session_(pool, default_rules(false)) {}

DerivedExpr Tidier::append(DerivedExpr raw) {
  DerivedExpr tidy = session_.run(raw.value);
  raw.steps.insert(raw.steps.end(), std::make_move_iterator(tidy.steps.begin()),
                   std::make_move_iterator(tidy.steps.end()));
  raw.value = tidy.value;
  return raw;
}

}  // namespace quorvane

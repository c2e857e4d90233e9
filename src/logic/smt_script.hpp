#pragma once
// Complete SMT-LIB 2 scripts from predicate expressions: a comment header
// with the map of generated names, the weakest standard logic that covers the
// formula (or a named logic checked to be strong enough), one declaration per
// free symbol with the guards of its domain, the definitions of shared
// sub-expressions, the assertion, and optionally check-sat and get-model.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "logic/smt_terms.hpp"

namespace quorvane::logic {

struct SmtOptions {
  std::optional<std::string> logic;  // absent: infer
  bool check_sat = true;
  bool get_model = true;
};

struct SmtSymbol {
  std::string name;       // the user's name
  std::string generated;  // the name in the script
  SmtSort sort;
  Domain domain;
};

struct SmtExport {
  std::string script;
  std::string logic;
  std::vector<SmtSymbol> declarations;
  SmtFeatures features;
};

struct LogicCapabilities {
  bool quantifiers, nonlinear, ints, reals;
};

std::optional<LogicCapabilities> parse_logic(std::string_view name);
std::expected<SmtExport, SmtExportError> smtlib_export(ExprId formula, const ExprPool& pool, const SmtOptions& options);
std::expected<std::string, SmtExportError> smtlib_export_script(ExprId formula, const ExprPool& pool,
                                                                const SmtOptions& options);

}  // namespace quorvane::logic

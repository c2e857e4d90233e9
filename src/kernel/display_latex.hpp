#pragma once
// LaTeX math-mode source of an expression: Greek commands and subscripts for
// symbols, \frac and \sqrt, braced exponents, named operators, a cases
// environment for piecewise expressions. The twin of the Unicode printer: same
// precedences and parenthesis decisions, different texts. Symbol and function
// names are escaped so that any stored name yields valid LaTeX.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/display_unicode.hpp"

namespace quorvane {

// The command of a name that is one of the Greek letter names (or inf/oo);
// capitals without a command of their own are upright Latin letters.
std::optional<std::string> latex_greek(std::string_view name);
// Text of a symbol: Greek command, subscripts after "_" or trailing digits, escaping.
std::string latex_symbol(std::string_view name);
// A name as literal math-mode text: _ $ # % & { } \ ^ ~ are escaped.
std::string latex_escape(std::string_view name);

bool latex_print(const ExprPool& pool, ExprId id, TextSink& sink);
// Text cut at kPlainTextLimit bytes (ending in "…" when cut).
Rendering latex_print(const ExprPool& pool, ExprId id);
std::string display_latex(const ExprPool& pool, ExprId id);
std::vector<std::string> latex_texts(const ExprPool& pool, std::span<const ExprId> ids);

}  // namespace quorvane

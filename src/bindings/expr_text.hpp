#pragma once
// Texts and views of an expression handed to Python. Every printer reached
// from here is guarded by the depth check, so no Python call can drive a
// walker past the limit.
#include <optional>
#include <string>

#include "bindings/py.hpp"
#include "kernel/display.hpp"
#include "kernel/pool.hpp"

namespace quorvane::py {

// Raises DepthLimitError (E-DEPTH-001): for a refusal of the depth guard, and
// when the expression is deeper than the limit.
[[noreturn]] void raise_depth_limit(const DepthLimitExceeded& d);
void require_depth(const ExprPool& pool, ExprId id);

// A printer's whole text for Python, or DepthLimitError, or MemoryError past
// kPlainTextLimit bytes. Never a text cut short: each of many such texts (the
// children of a node view, say) would still be that large.
using PrintFn = bool (*)(const ExprPool&, ExprId, TextSink&);
std::string whole_text(PrintFn print, const ExprPool& pool, ExprId id);
// The whole text, or nothing past kPlainTextLimit bytes; DepthLimitError
// when too deep. A long plain text that the graph shows past the limit is
// refused without printing the rest.
std::optional<std::string> text_within_limit(PrintFn print, const ExprPool& pool, ExprId id);
// The plain text, or DepthLimitError, or MemoryError.
std::string render_expr_strict(const ExprPool& pool, ExprId id);
// The plain text, or "<expression too deep to render: depth {}>"; never fails.
std::string render_expr_depth_safe(const ExprPool& pool, ExprId id);
// render_expr_depth_safe's text if it fits in `left` bytes (taken from it),
// else "…" and nothing is left: for the texts of one record, which share a
// budget.
std::string text_from_budget(const ExprPool& pool, ExprId id, size_t& left);

// A text as a quoted debug string: quotes, escapes of \" \\ \t \n \r \0,
// and \u{hex} for anything unprintable or combining.
std::string debug_quoted(PyObject* text);

// Integer 0, rational 0, or a float equal to zero of either sign (NaN is not).
bool is_zero_literal(const ExprPool& pool, ExprId id);

// The one-level structural view of `Expr.node()`.
Ref node_view(PyObject* pool_object, ExprId id);

}  // namespace quorvane::py

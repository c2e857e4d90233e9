#pragma once
// Derivation logs as Lean 4 files: one anonymous example per recorded step
// (a rewrite "before = after", or in derivative mode "deriv (fun x => before)
// x = after"), the side conditions of each step as hypotheses, and, when the
// steps form a chain, the whole chain as one equality. Any step without a
// sound tactic withholds the whole file.
#include <optional>
#include <vector>

#include "kernel/step_log.hpp"
#include "lean/certificate.hpp"
#include "lean/lean_scope.hpp"

namespace quorvane::lean {

LeanCertificate lean_rewrite_certificate(const DerivedExpr& log, const ExprPool& pool,
                                         std::optional<ExprId> derivative_var);
// The examples of a log written with the names of `scope`; nullopt when
// withheld. Sets `unchecked` when a step's tactic may fail.
std::optional<std::string> rewrite_examples(LeanScope& scope, const DerivedExpr& log,
                                            std::optional<ExprId> derivative_var, bool& unchecked);
bool lean_step_certifiable(const RewriteStep& step, std::optional<ExprId> derivative_var, const ExprPool& pool);

// The header lines of the two modes.
std::string_view plain_header();
std::string_view derivative_header();
// Header, the generated-name map and the body, as one file.
std::string assemble_file(std::string_view header, const LeanScope& scope, std::string_view body);

// The hypotheses that carry a step's side conditions into its statement.
std::vector<std::string> side_condition_hypotheses(LeanScope& scope, const std::vector<SideCondition>& conds);

}  // namespace quorvane::lean

/*
 * Turns rewrite steps into strings, then joins those into one log. Both stages draw down a byte
 * counter passed by reference, so the log gets only what rendering left. Callers holding rendered
 * steps can run the second stage alone.
 */
#include "bindings/derivation_log.hpp"

#include <fmt/format.h>

#include "bindings/expr_text.hpp"
#include "kernel/display.hpp"

namespace quorvane::py {

std::string side_condition_text(const SideCondition& c, const std::string& expr_text) {
  switch (c.kind) {
    case SideCondition::Kind::NonZero: return expr_text + " \u2260 0";
    case SideCondition::Kind::Positive: return expr_text + " > 0";
    case SideCondition::Kind::InDomain: return expr_text + " \u2208 " + domain_name(c.domain);
  }
  return expr_text;
}

std::vector<RenderedStep> render_steps(const ExprPool& pool, std::span<const RewriteStep> steps, size_t& left) {
  auto text = [&](ExprId id) { return text_from_budget(pool, id, left); };
  std::vector<RenderedStep> out;
  out.reserve(steps.size());
  for (const RewriteStep& st : steps) {
    // Braced initialisers run left to right, so `before` draws on the budget ahead of `after`, and
    // both ahead of the conditions.
    RenderedStep r{std::string(st.rule), text(st.before), text(st.after), {}};
    for (const SideCondition& c : st.side_conditions) r.side_conditions.push_back(side_condition_text(c, text(c.expr)));
    out.push_back(std::move(r));
  }
  return out;
}

std::string derivation_log_text(std::span<const RenderedStep> steps, size_t& left) {
  std::string out = steps.empty() ? "(no steps)" : "";
  for (size_t i = 0; i < steps.size(); ++i) {
    const RenderedStep& s = steps[i];
    // The newline leads the line, so the size test below counts it and the log never ends in one.
    std::string line = fmt::format("{}step {}: {} applied to {} \u2192 {}", i ? "\n" : "", i + 1, s.rule, s.before, s.after);
    for (const std::string& c : s.side_conditions) line += "  [" + c + "]";
    if (out.size() + line.size() > left) {
      out += "\u2026";
      break;
    }
    out += line;
  }
  // "(no steps)" and the "…" are added without a size test, so `out` can exceed `left`; with 4
  // left and 10 written, min takes 4 and the unsigned counter stops at 0 instead of wrapping.
  left -= std::min(left, out.size());
  return out;
}

std::string derivation_log_text(const ExprPool& pool, std::span<const RewriteStep> steps) {
  size_t left = kPlainTextLimit;
  const std::vector<RenderedStep> rendered = render_steps(pool, steps, left);
  return derivation_log_text(rendered, left);
}

}  // namespace quorvane::py

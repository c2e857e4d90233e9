#include "bindings/derivation_log.hpp"

#include <fmt/format.h>

#include "base/depth_guard.hpp"
#include "bindings/expr_text.hpp"

namespace quorvane::py {

namespace {

using TextOf = std::string (*)(const ExprPool&, ExprId);

bool write_log(const ExprPool& pool, std::span<const RewriteStep> steps, TextSink& sink, TextOf text_of) {
  if (steps.empty()) return sink.write("(no steps)");
  for (size_t i = 0; i < steps.size(); ++i) {
    const RewriteStep& s = steps[i];
    std::string line = fmt::format("{}step {}: {} applied to {} \u2192 {}", i ? "\n" : "", i + 1, s.rule,
                                   text_of(pool, s.before), text_of(pool, s.after));
    for (const SideCondition& c : s.side_conditions)
      line += "  [" + side_condition_text(c, text_of(pool, c.expr)) + "]";
    if (!sink.write(line)) return false;
  }
  return true;
}

}  // namespace

std::string side_condition_text(const SideCondition& c, const std::string& expr_text) {
  switch (c.kind) {
    case SideCondition::Kind::NonZero: return expr_text + " \u2260 0";
    case SideCondition::Kind::Positive: return expr_text + " > 0";
    case SideCondition::Kind::InDomain: return expr_text + " \u2208 " + domain_name(c.domain);
  }
  return expr_text;
}

bool render_derivation_log(const ExprPool& pool, std::span<const RewriteStep> steps, TextSink& sink) {
  return write_log(pool, steps, sink, plain_text);
}

std::string render_derivation_log_depth_safe(const ExprPool& pool, std::span<const RewriteStep> steps) {
  std::string out;
  StringSink sink(out);
  write_log(pool, steps, sink, render_expr_depth_safe);
  return out;
}

bool log_within_depth_limit(const ExprPool& pool, std::span<const RewriteStep> steps) {
  for (const RewriteStep& s : steps) {
    if (!check_depth(pool, s.before) || !check_depth(pool, s.after)) return false;
    for (const SideCondition& c : s.side_conditions)
      if (!check_depth(pool, c.expr)) return false;
  }
  return true;
}

}  // namespace quorvane::py

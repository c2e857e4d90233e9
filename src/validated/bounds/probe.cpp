#include "validated/bounds/probe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "kernel/children.hpp"
#include "validated/taylor/taylor_eval.hpp"
#include "validated/taylor/tm_rules.hpp"

namespace quorvane {

SymbolsAndHeads collect_symbols_and_heads(const ExprPool& pool, ExprId expr) {
  SymbolsAndHeads out;
  std::unordered_set<uint32_t> seen;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(raw(id)).second) continue;
    const ExprData& d = pool.node(id);
    if (std::holds_alternative<node::Symbol>(d)) out.symbols.push_back(id);
    if (const auto* f = std::get_if<node::Func>(&d)) out.heads.emplace_back(f->name, f->args.size());
    for_each_child(d, Children::All, [&](ExprId c) { stack.push_back(c); });
  }
  std::sort(out.symbols.begin(), out.symbols.end(), [](ExprId a, ExprId b) { return raw(a) < raw(b); });
  out.symbols.erase(std::unique(out.symbols.begin(), out.symbols.end()), out.symbols.end());
  return out;
}

std::optional<std::string> bounds_supported(const ExprPool& pool, ExprId expr) {
  // The evaluator refuses, in its walk order, every node kind it has no model
  // for, a call with other than one argument, an unknown head, and an integer
  // exponent of 2^32 or more in size; everything else gets a model on a box
  // inside its domain. The walk visits operands before their parent, as the evaluator does.
  std::unordered_set<uint32_t> done;
  std::vector<std::pair<ExprId, bool>> stack{{expr, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (done.count(raw(id))) continue;
    const ExprData& d = pool.node(id);
    if (!expanded) {
      stack.push_back({id, true});
      std::vector<ExprId> kids;
      if (const auto* f = std::get_if<node::Func>(&d)) {
        if (f->args.size() != 1) return fmt::format("function `{}` with {} arguments", f->name, f->args.size());
        kids.push_back(f->args[0]);
      } else if (const auto* p = std::get_if<node::Pow>(&d)) {
        kids.push_back(p->base);
        const NodeKind ek = pool.kind(p->exp);
        if (ek == NodeKind::Integer) {
          const auto& v = std::get<node::Integer>(pool.node(p->exp)).value.inner;
          if (auto why = integer_exponent_refusal(v)) return why;
        } else if (ek != NodeKind::Rational && ek != NodeKind::Float) {
          kids.push_back(p->exp);
        }
      } else if (std::holds_alternative<node::Add>(d) || std::holds_alternative<node::Mul>(d)) {
        for_each_child(d, Children::Operands, [&](ExprId c) { kids.push_back(c); });
      } else if (!std::holds_alternative<node::Symbol>(d) && !std::holds_alternative<node::Integer>(d) &&
                 !std::holds_alternative<node::Rational>(d) && !std::holds_alternative<node::Float>(d)) {
        return "expression node " + diagnostic_text(d);
      }
      // Children are modelled in order, so the first one's refusal comes first.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
      continue;
    }
    done.insert(raw(id));
    if (const auto* f = std::get_if<node::Func>(&d))
      if (!find_tm_rule(f->name)) return fmt::format("function `{}`", f->name);
  }
  return std::nullopt;
}

std::vector<std::string> bounds_functions(const ExprPool& pool, ExprId expr) {
  std::vector<std::string> names;
  for (auto& [name, n] : collect_symbols_and_heads(pool, expr).heads) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace quorvane

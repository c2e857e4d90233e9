#include "integrate/risch_norman/linear_form.hpp"

#include <algorithm>

#include "kernel/children.hpp"

namespace quorvane {

namespace {

// The operands of a node of the given kind, or the node itself.
ChildList operands_if(const ExprPool& pool, ExprId e, NodeKind kind) {
  if (pool.kind(e) == kind) return children(pool, e, Children::Operands);
  return ChildList{e};
}

}  // namespace

std::optional<LinearForm> linear_form_over_atoms(ExprPool& pool, ExprId e) {
  LinearForm form;
  for (ExprId term : operands_if(pool, e, NodeKind::Add)) {
    mpq_class c = 1;
    std::vector<ExprId> kept;
    for (ExprId factor : operands_if(pool, term, NodeKind::Mul)) {
      const ExprData& n = pool.node(factor);
      if (const auto* i = std::get_if<node::Integer>(&n)) {
        c *= mpq_class(i->value.inner);
      } else if (const auto* r = std::get_if<node::Rational>(&n)) {
        c *= r->value.inner;
      } else if (std::holds_alternative<node::Float>(n)) {
        return std::nullopt;
      } else {
        kept.push_back(factor);
      }
    }
    const ExprId atom = kept.empty() ? pool.integer_i32(1) : kept.size() == 1 ? kept[0] : pool.mul(std::move(kept));
    auto it = std::find_if(form.begin(), form.end(), [&](const auto& p) { return p.first == atom; });
    if (it != form.end()) {
      it->second += c;
    } else {
      form.emplace_back(atom, std::move(c));
    }
  }
  std::erase_if(form, [](const auto& p) { return p.second == 0; });
  return form;
}

NormanOr<LinearForm> exponential_argument_form(ExprPool& pool, ExprId a) {
  auto form = linear_form_over_atoms(pool, a);
  if (!form) return std::unexpected(NormanDecline::outside("exponential argument is not a \u211a-combination of atoms"));
  return std::move(*form);
}

}  // namespace quorvane

#include "integrate/risch_norman/linear_form.hpp"

#include <algorithm>

#include "kernel/children.hpp"

namespace quorvane {

namespace {

// The operands of a sum, or the node itself.
ChildList summands_of(const ExprPool& pool, ExprId e) {
  return pool.kind(e) == NodeKind::Add ? children(pool, e, Children::Operands) : ChildList{e};
}

// The operands of a product, or the node itself.
ChildList factors_of(const ExprPool& pool, ExprId e) {
  return pool.kind(e) == NodeKind::Mul ? children(pool, e, Children::Operands) : ChildList{e};
}

// A node read as a coefficient: the value of an Integer or Rational, a Float
// (which has no exact value), or no constant at all.
struct RationalConstant {
  enum class Kind : uint8_t { Exact, Float, None };
  Kind kind;
  mpq_class value;
};

RationalConstant rational_constant_of(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return {RationalConstant::Kind::Exact, mpq_class(i->value.inner)};
  if (const auto* r = std::get_if<node::Rational>(&n)) return {RationalConstant::Kind::Exact, r->value.inner};
  if (std::holds_alternative<node::Float>(n)) return {RationalConstant::Kind::Float, 0};
  return {RationalConstant::Kind::None, 0};
}

}  // namespace

std::optional<LinearForm> linear_form_over_atoms(ExprPool& pool, ExprId e) {
  LinearForm form;
  for (ExprId term : summands_of(pool, e)) {
    mpq_class c = 1;
    std::vector<ExprId> kept;
    for (ExprId factor : factors_of(pool, term)) {
      RationalConstant k = rational_constant_of(pool, factor);
      if (k.kind == RationalConstant::Kind::Float) return std::nullopt;
      if (k.kind == RationalConstant::Kind::Exact) {
        c *= k.value;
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

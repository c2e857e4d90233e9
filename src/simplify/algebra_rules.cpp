/*
 * Rewrites a product of exactly two non-commutative symbols by a fixed multiplication table. Both
 * rules take the ordered pair from generator_pair, match on the symbol names, and give no result
 * for a pair outside their table; a match comes back as one recorded step.
 */
#include "simplify/algebra_rules.hpp"

#include <array>

namespace quorvane {

namespace {

// The two factors of a product of exactly two non-commutative symbols.
std::optional<std::array<const node::Symbol*, 2>> generator_pair(const ExprPool& pool, ExprId id) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m || m->children.size() != 2) return std::nullopt;
  std::array<const node::Symbol*, 2> out{};
  for (int i = 0; i < 2; ++i) {
    const auto* s = std::get_if<node::Symbol>(&pool.node(m->children[i]));
    if (!s || s->commutative) return std::nullopt;
    out[i] = s;
  }
  return out;
}

int pauli_index(const std::string& name) {
  if (name == "sx") return 0;
  if (name == "sy") return 1;
  if (name == "sz") return 2;
  return -1;
}

}  // namespace

RuleResult apply_pauli_algebra(ExprId id, ExprPool& pool) {
  auto pair = generator_pair(pool, id);
  if (!pair) return std::nullopt;
  const std::string pn = (*pair)[0]->name, qn = (*pair)[1]->name;
  ExprId i = pool.symbol("ImagUnit", Domain::Complex);
  ExprId m1 = pool.integer_i64(-1);
  std::array<ExprId, 3> sigma{};
  const char* names[3] = {"sx", "sy", "sz"};
  for (int k = 0; k < 3; ++k) sigma[k] = pool.intern(node::Symbol{names[k], Domain::Complex, false});
  int a = pauli_index(pn), b = pauli_index(qn);
  if (a < 0 || b < 0) return std::nullopt;
  ExprId r;
  if (a == b) {
    r = pool.integer_i64(1);
  } else {
    // The indices 0, 1 and 2 add up to 3, so c is the remaining matrix. For sx·sy, a = 0 and b = 1
    // give c = 2 and a cyclic difference of 1, hence i·sz; sy·sx gives the same c, but (0 − 1 + 3)
    // % 3 = 2 brings in the factor −1.
    int c = 3 - a - b;
    bool cyclic = (b - a + 3) % 3 == 1;  // (x, y), (y, z), (z, x)
    r = cyclic ? pool.mul({i, sigma[c]}) : pool.mul({m1, i, sigma[c]});
  }
  return single_step("pauli_algebra", id, r);
}

RuleResult apply_clifford_orthogonal(ExprId id, ExprPool& pool) {
  auto pair = generator_pair(pool, id);
  if (!pair) return std::nullopt;
  const std::string& pn = (*pair)[0]->name;
  const std::string& qn = (*pair)[1]->name;
  if (pn.size() != 8 || qn.size() != 8) return std::nullopt;
  const auto& kids = std::get<node::Mul>(pool.node(id)).children;
  ExprId p = kids[0], q = kids[1];
  if ((pn == "cliff_e1" && qn == "cliff_e1") || (pn == "cliff_e2" && qn == "cliff_e2"))
    return single_step("clifford_orthogonal", id, pool.integer_i64(1));
  // Only this order is rewritten, to −1·cliff_e2·cliff_e1. The swapped product has no result here,
  // so the rule cannot turn a pair back and forth.
  if (pn == "cliff_e1" && qn == "cliff_e2") {
    ExprId m1 = pool.integer_i64(-1);
    return single_step("clifford_orthogonal", id, pool.mul({m1, q, p}));
  }
  return std::nullopt;
}

}  // namespace quorvane

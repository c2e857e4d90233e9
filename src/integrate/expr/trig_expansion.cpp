#include "integrate/expr/trig_expansion.hpp"

#include <vector>

#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"

namespace quorvane {

namespace {

// k when e = k·x with k a small integer (k = 1 for x itself).
std::optional<int64_t> multiple_of(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return 1;
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m || m->children.size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const auto* k = std::get_if<node::Integer>(&pool.node(m->children[i]));
    if (k && m->children[1 - i] == x && k->value.fits_i64()) return k->value.to_i64();
  }
  return std::nullopt;
}

// The circular and the hyperbolic family: sine, cosine, tangent, and the sign
// of sine·sine in the cosine of a sum (cos(a + b) = cos a·cos b − sin a·sin b,
// cosh(a + b) = cosh a·cosh b + sinh a·sinh b).
struct AngleFamily {
  Head sin, cos, tan;
  const char *sin_name, *cos_name;
  int32_t sine_product_sign;
};
constexpr AngleFamily kCircular{Head::sin, Head::cos, Head::tan, "sin", "cos", -1};
constexpr AngleFamily kHyperbolic{Head::sinh, Head::cosh, Head::tanh, "sinh", "cosh", 1};

const AngleFamily* family_of(Head name) {
  for (const AngleFamily* fam : {&kCircular, &kHyperbolic})
    if (name == fam->sin || name == fam->cos || name == fam->tan) return fam;
  return nullptr;
}

}  // namespace

std::optional<SubsMap> multiple_angle_expansions(ExprId f, ExprId x, bool single_angles, ExprPool& pool) {
  std::vector<std::pair<ExprId, int64_t>> multiples;
  const bool foreign = walk_dag(f, pool, [&](ExprId e, const ExprData& n, auto enter) {
    if (const auto* c = std::get_if<node::Func>(&n); c && family_of(pool.head(e)) && c->args.size() == 1) {
      auto k = multiple_of(c->args[0], x, pool);
      if (!k || *k == 0 || *k > kMaxMultipleAngle || *k < -kMaxMultipleAngle) return true;
      if (*k != 1 || single_angles) multiples.emplace_back(e, *k);
      return false;
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  if (foreign) return std::nullopt;
  SubsMap expansions;
  for (const auto& [call, k] : multiples) {
    const AngleFamily& fam = *family_of(pool.head(call));
    const ExprId s = pool.func(fam.sin_name, {x});
    const ExprId c = pool.func(fam.cos_name, {x});
    const ExprId sign = pool.integer_i32(fam.sine_product_sign);
    // sin((j+1)x) = sin(jx)·cos x + cos(jx)·sin x, cos((j+1)x) = cos(jx)·cos x ∓ sin(jx)·sin x.
    ExprId sk = s, ck = c;
    for (int64_t j = 1; j < (k < 0 ? -k : k); ++j) {
      const ExprId next_s = pool.add({pool.mul({sk, c}), pool.mul({ck, s})});
      const ExprId next_c = pool.add({pool.mul({ck, c}), pool.mul({sign, sk, s})});
      sk = next_s, ck = next_c;
    }
    if (k < 0) sk = pool.mul({pool.integer_i32(-1), sk});
    const Head name = pool.head(call);
    expansions.emplace(call, name == fam.sin ? sk : name == fam.cos ? ck : pool.mul({sk, pool.pow(ck, pool.integer_i32(-1))}));
  }
  return expansions;
}

}  // namespace quorvane

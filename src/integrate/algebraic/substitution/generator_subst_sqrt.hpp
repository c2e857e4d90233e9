#pragma once
// The square root left in an integrand after its reduction under a generator,
// with its square part pulled out: √R = √(A²·B/D²) becomes A·√B/D, B
// squarefree up to a constant (√(t²·(1 + t)) → t·√(1 + t)). The new form
// equals √R only up to sign, so the sign ratio S/√R and the square factor A·D
// come back too, for the caller to correct its candidates with.
#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// The distinct radicands of square roots in e that depend on t, first seen first.
std::vector<ExprId> collect_sqrt_radicands(ExprId e, ExprId t, const ExprPool& pool);

// e with √R → S and R^(n/2) → Sⁿ.
ExprId substitute_sqrt(ExprId e, ExprId R, ExprId S, ExprPool& pool);

enum class RadicalVerdict : uint8_t { NotApplicable, Unchanged, Rewritten };

struct NormalisedRadical {
  RadicalVerdict verdict = RadicalVerdict::NotApplicable;
  ExprId reduced{};     // Rewritten: h with √R → A·√B/D, simplified
  ExprId sign_ratio{};  // Rewritten: (A·√B/D)/√R, simplified
  ExprId sign_base{};   // Rewritten: A·D, simplified
};

NormalisedRadical normalise_reduced_radical(ExprId h, ExprId R, ExprId t, ExprPool& pool);

}  // namespace quorvane

#pragma once
// Finiteness and support in k of a q-hypergeometric term at one n-shift,
// decided exactly from the shape of its prefactor and q-Pochhammer factors.
// A property is either proved or declined with a reason; nothing is guessed.
#include <gmpxx.h>

#include <optional>
#include <string>
#include <vector>

#include "qholonomic/qterm.hpp"

namespace quorvane::qholonomic {

// slope·n + intercept.
struct AffineBound {
  mpq_class slope, intercept;
};

struct SupportAnalysis {
  std::string reason;
  std::optional<AffineBound> upper, lower;
  bool large_k_established = false;
  bool negative_k_established = false;
  bool finite = false;
};

// (n coefficient, k coefficient, constant) standing for form <= 0.
struct RationalForm {
  mpq_class n, k, c;
};

enum class StepClass { Always, Never, Sometimes };
StepClass step_divisibility(const LinearForm& u, int64_t d);
// Fourier–Motzkin elimination of the n (var 0) or k (var 1) coefficient;
// absent past 64 constraints.
std::optional<std::vector<RationalForm>> fm_eliminate(const std::vector<RationalForm>& cs, int var);

SupportAnalysis support_analysis(const QTerm& term, int64_t shift, int64_t n_min);

std::string affine_bound_text(const AffineBound& b);

}  // namespace quorvane::qholonomic

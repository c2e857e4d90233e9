#pragma once
// An antiderivative found in t = tan θ has no value where θ passes π/2 + kπ
// once t is written back, though a rational function of t of degree at most
// its denominator's even degree has a limit there, and so do logarithms whose
// degrees cancel. Multiplying through by cos^M θ writes them in sin θ and
// cos θ; an even M in sin 2θ and cos 2θ (sin²θ = (1 − cos 2θ)/2, …).
// 3t/(3 + t²) with t = tan(x/2) is 3·sin x/(2·(2 + cos x)), and
// log(a + b·tan x) − ½·log(1 + tan² x) is log(a·cos x + b·sin x).
#include "kernel/pool.hpp"

namespace quorvane {

// F(t) with its rational part and its logarithms written in sines and
// cosines where that takes the pole away, and every other t as tan θ. With
// in_double_angle the rational part is written in 2θ only (θ = x/2 of the
// half-angle substitution: the answer stays in x), else in θ where its
// denominator's degree is odd.
ExprId tangent_free_form(ExprId F, ExprId t, ExprId theta, bool in_double_angle, ExprPool& pool);

}  // namespace quorvane

import Mathlib.Tactic
import Mathlib.Analysis.Calculus.Deriv.Basic
import Mathlib.Analysis.Calculus.Deriv.Add
import Mathlib.Analysis.Calculus.Deriv.Pow
import Mathlib.Analysis.Calculus.Deriv.Mul
import Mathlib.Analysis.Calculus.Deriv.Inv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.InverseDeriv
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.SpecialFunctions.Log.Deriv
import Mathlib.Analysis.SpecialFunctions.Sqrt

open Real

-- Generated names of the symbols:
-- v0 := "x"

-- Step 1: diff_identity
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => (v0 : ℝ)) v0 = (1 : ℝ) :=
  by simp [deriv_id]

-- Step 2: diff_sin
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => Real.sin ((v0 : ℝ))) v0 = ((1 : ℝ) * Real.cos ((v0 : ℝ))) :=
  by simp [Real.deriv_sin, one_mul, mul_one]

-- Step 3: diff_univariate_poly
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => ((v0 : ℝ)) ^ (2 : ℕ)) v0 = ((v0 : ℝ) * (2 : ℝ)) :=
  by
    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, differentiableAt_pow, differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, Real.differentiableAt_cos, Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow]
    try ring

-- Step 4: product_rule
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => (Real.sin ((v0 : ℝ)) * ((v0 : ℝ)) ^ (2 : ℕ))) v0 = (((1 : ℝ) * ((v0 : ℝ)) ^ (2 : ℕ) * Real.cos ((v0 : ℝ))) + ((v0 : ℝ) * Real.sin ((v0 : ℝ)) * (2 : ℝ))) :=
  by
    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, differentiableAt_pow, differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, Real.differentiableAt_cos, Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow]
    try ring

-- Step 5: mul_one
example (v0 : ℝ) : ((1 : ℝ) * ((v0 : ℝ)) ^ (2 : ℕ) * Real.cos ((v0 : ℝ))) = (((v0 : ℝ)) ^ (2 : ℕ) * Real.cos ((v0 : ℝ))) :=
  by simp [mul_one]


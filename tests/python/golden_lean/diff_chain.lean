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

-- Step 1: diff_univariate_poly
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => ((1 : ℝ) + ((v0 : ℝ) * (2 : ℝ)))) v0 = (2 : ℝ) :=
  by
    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, differentiableAt_pow, differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, Real.differentiableAt_cos, Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow]
    try ring

-- Step 2: diff_sin
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => Real.sin (((1 : ℝ) + ((v0 : ℝ) * (2 : ℝ))))) v0 = ((2 : ℝ) * Real.cos (((1 : ℝ) + ((v0 : ℝ) * (2 : ℝ))))) :=
  by
    have hg := ((hasDerivAt_id' v0).mul_const (2 : ℝ)).const_add (1 : ℝ)
    rw [(hg.sin).deriv]
    try push_cast
    ring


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

-- Step 2: diff_primitive_registry
example (v0 : ℝ) (hnz_cos_v0 : Real.cos v0 ≠ 0) : deriv (fun (v0 : ℝ) => Real.tan ((v0 : ℝ))) v0 = ((1 : ℝ) * ((1 : ℝ) + (Real.tan ((v0 : ℝ))) ^ (2 : ℕ))) :=
  by
    have hderiv := (Real.hasDerivAt_tan hnz_cos_v0).deriv
    have hinv : (1 + Real.tan v0 ^ 2)⁻¹ = Real.cos v0 ^ 2 := Real.inv_one_add_tan_sq hnz_cos_v0
    have hsq : 1 + Real.tan v0 ^ 2 = (Real.cos v0 ^ 2)⁻¹ := by rw [← hinv, inv_inv]
    rw [hderiv, one_div, hsq]
    ring

-- Step 3: mul_one
example (v0 : ℝ) : ((1 : ℝ) * ((1 : ℝ) + (Real.tan ((v0 : ℝ))) ^ (2 : ℕ))) = ((1 : ℝ) + (Real.tan ((v0 : ℝ))) ^ (2 : ℕ)) :=
  by simp [mul_one]


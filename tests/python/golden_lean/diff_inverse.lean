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

-- Step 2: power_rule
example (v0 : ℝ) (hnz_v0 : v0 ≠ 0) : deriv (fun (v0 : ℝ) => ((v0 : ℝ))⁻¹) v0 = ((-1 : ℝ) * (1 : ℝ) * ((v0 : ℝ))⁻¹ ^ (2 : ℕ)) :=
  by
    have h := (hasDerivAt_inv hnz_v0).deriv
    rw [h]
    field_simp [hnz_v0]
    try ring

-- Step 3: mul_one
example (v0 : ℝ) : ((-1 : ℝ) * (1 : ℝ) * ((v0 : ℝ))⁻¹ ^ (2 : ℕ)) = ((-1 : ℝ) * ((v0 : ℝ))⁻¹ ^ (2 : ℕ)) :=
  by simp [mul_one]


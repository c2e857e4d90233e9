import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic
import Mathlib.Analysis.SpecialFunctions.Log.Basic
import Mathlib.Analysis.SpecialFunctions.Gamma.Basic
import Mathlib.Algebra.Order.Group.Abs

open Real

-- Generated names of the symbols:
-- v0 := "x"

-- Step 1: collect_mul_factors
example (v0 : ℝ) (hnz_v0 : v0 ≠ 0) (hsc1 : (v0 : ℝ) ≠ 0) : ((v0 : ℝ) * ((v0 : ℝ))⁻¹) = (1 : ℝ) :=
  by field_simp [hnz_v0]
  -- Side conditions: (v0 : ℝ) ≠ 0


import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic
import Mathlib.Analysis.SpecialFunctions.Log.Basic
import Mathlib.Analysis.SpecialFunctions.Gamma.Basic
import Mathlib.Algebra.Order.Group.Abs

open Real

-- Generated names of the symbols:
-- v0 := "a"
-- v1 := "b"

-- Step 1: log_of_quotient
example (v0 v1 : ℝ) (hd_v0 : 0 < v0) (hd_v1 : 0 < v1) (hpos_v0 : 0 < v0) (hpos_v1 : 0 < v1) (hsc1 : 0 < (v0 : ℝ)) (hsc2 : 0 < (v1 : ℝ)) : Real.log (((v0 : ℝ) * ((v1 : ℝ))⁻¹)) = (Real.log ((v0 : ℝ)) + ((-1 : ℝ) * Real.log ((v1 : ℝ)))) :=
  by rw [Real.log_mul (ne_of_gt hpos_v0) (inv_ne_zero (ne_of_gt hpos_v1)), Real.log_inv]; ring
  -- Side conditions: (v0 : ℝ) > 0, (v1 : ℝ) > 0


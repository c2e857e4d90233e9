import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic
import Mathlib.Analysis.SpecialFunctions.Log.Basic
import Mathlib.Analysis.SpecialFunctions.Gamma.Basic
import Mathlib.Algebra.Order.Group.Abs

open Real

-- Generated names of the symbols:
-- v0 := "a"

-- Step 1: abs_of_positive
example (v0 : ℝ) (hd_v0 : 0 < v0) (hpos_v0 : 0 < v0) (hsc1 : 0 < (v0 : ℝ)) : |(v0 : ℝ)| = (v0 : ℝ) :=
  by rw [abs_of_pos hpos_v0]
  -- Side conditions: (v0 : ℝ) > 0


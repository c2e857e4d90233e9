import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic
import Mathlib.Analysis.SpecialFunctions.Log.Basic
import Mathlib.Analysis.SpecialFunctions.Gamma.Basic
import Mathlib.Algebra.Order.Group.Abs

open Real

-- Generated names of the symbols:
-- v0 := "x"

-- Step 1: add_zero
example (v0 : ℝ) : ((v0 : ℝ) + (0 : ℝ)) = (v0 : ℝ) :=
  by simp [add_zero]


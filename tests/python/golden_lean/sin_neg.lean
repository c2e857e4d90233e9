import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic
import Mathlib.Analysis.SpecialFunctions.Log.Basic
import Mathlib.Analysis.SpecialFunctions.Gamma.Basic
import Mathlib.Algebra.Order.Group.Abs

open Real

-- Generated names of the symbols:
-- v0 := "x"

-- Step 1: sin_neg
example (v0 : ℝ) : Real.sin (((v0 : ℝ) * (-1 : ℝ))) = ((-1 : ℝ) * Real.sin ((v0 : ℝ))) :=
  by simp [Real.sin_neg]


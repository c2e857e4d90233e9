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

-- ∫ Real.cos ((v0 : ℝ)) dv0 = Real.sin ((v0 : ℝ))
-- certified via the FTC derivative relation: deriv (fun v0 => Real.sin ((v0 : ℝ))) v0 = Real.cos ((v0 : ℝ))
-- The claim: the result is an antiderivative of the integrand.
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => Real.sin ((v0 : ℝ))) v0 = Real.cos ((v0 : ℝ)) :=
  by simp [Real.deriv_sin, one_mul, mul_one]

-- Step 1: diff_identity
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => (v0 : ℝ)) v0 = (1 : ℝ) :=
  by simp [deriv_id]

-- Step 2: diff_sin
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => Real.sin ((v0 : ℝ))) v0 = ((1 : ℝ) * Real.cos ((v0 : ℝ))) :=
  by simp [Real.deriv_sin, one_mul, mul_one]

-- Step 3: mul_one
example (v0 : ℝ) : ((1 : ℝ) * Real.cos ((v0 : ℝ))) = Real.cos ((v0 : ℝ)) :=
  by simp [mul_one]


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

-- Step 3: diff_cos
example (v0 : ℝ) : deriv (fun (v0 : ℝ) => Real.cos ((v0 : ℝ))) v0 = ((-1 : ℝ) * (1 : ℝ) * Real.sin ((v0 : ℝ))) :=
  by simp [Real.deriv_cos, one_mul, mul_one]

-- Step 4: power_rule
example (v0 : ℝ) (hnz_cos_v0 : Real.cos v0 ≠ 0) : deriv (fun (v0 : ℝ) => (Real.cos ((v0 : ℝ)))⁻¹) v0 = ((-1 : ℝ) * (-1 : ℝ) * (1 : ℝ) * Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ)) :=
  by
    have hf := Real.hasDerivAt_cos v0
    rw [(hf.inv hnz_cos_v0).deriv]
    ring

-- Step 5: product_rule
example (v0 : ℝ) (hnz_cos_v0 : Real.cos v0 ≠ 0) : deriv (fun (v0 : ℝ) => (Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹)) v0 = (((1 : ℝ) * Real.cos ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹) + ((-1 : ℝ) * (-1 : ℝ) * (1 : ℝ) * Real.sin ((v0 : ℝ)) * Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ))) :=
  by
    have hf := Real.hasDerivAt_sin v0
    have hg := (Real.hasDerivAt_cos v0).inv hnz_cos_v0
    rw [(hf.mul hg).deriv]
    field_simp [hnz_cos_v0]
    try ring

-- Step 6: mul_one
example (v0 : ℝ) : ((1 : ℝ) * Real.cos ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹) = (Real.cos ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹) :=
  by simp [mul_one]

-- Step 7: collect_mul_factors
example (v0 : ℝ) (hnz_cos_v0 : Real.cos v0 ≠ 0) (hsc1 : Real.cos ((v0 : ℝ)) ≠ 0) : (Real.cos ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹) = (1 : ℝ) :=
  by field_simp [hnz_cos_v0]
  -- Side conditions: Real.cos ((v0 : ℝ)) ≠ 0

-- Step 8: mul_one
example (v0 : ℝ) : ((-1 : ℝ) * (-1 : ℝ) * (1 : ℝ) * Real.sin ((v0 : ℝ)) * Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ)) = ((-1 : ℝ) * (-1 : ℝ) * Real.sin ((v0 : ℝ)) * Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ)) :=
  by simp [mul_one]

-- Step 9: const_fold
example (v0 : ℝ) : ((-1 : ℝ) * (-1 : ℝ) * Real.sin ((v0 : ℝ)) * Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ)) = (Real.sin ((v0 : ℝ)) * Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ)) :=
  by ring

-- Step 10: collect_mul_factors
example (v0 : ℝ) : (Real.sin ((v0 : ℝ)) * Real.sin ((v0 : ℝ)) * (Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ)) = ((Real.cos ((v0 : ℝ)))⁻¹ ^ (2 : ℕ) * (Real.sin ((v0 : ℝ))) ^ (2 : ℕ)) :=
  by ring


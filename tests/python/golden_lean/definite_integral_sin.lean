import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.Calculus.Deriv.Pow
import Mathlib.MeasureTheory.Integral.IntervalIntegral
import Mathlib.MeasureTheory.Integral.FundThmCalculus

open Real

-- Generated names of the symbols:
-- v0 := "x"

-- ∫ v0 in (0 : ℝ)..(Real.pi : ℝ), Real.sin ((v0 : ℝ)) = F (Real.pi : ℝ) - F (0 : ℝ)   (F = fun v0 => -Real.cos (v0))
-- certified via the second FTC for interval integrals:
--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)
example : ∫ v0 in ((0 : ℝ))..((Real.pi : ℝ)), Real.sin ((v0 : ℝ)) = (2 : ℝ) := by
  have hderiv : ∀ v0 ∈ Set.uIcc ((0 : ℝ)) ((Real.pi : ℝ)),
      HasDerivAt (fun (v0 : ℝ) => -Real.cos (v0)) (Real.sin ((v0 : ℝ))) v0 := by
    intro v0 _
    simpa using (Real.hasDerivAt_cos v0).neg
  have hint : IntervalIntegrable (fun (v0 : ℝ) => Real.sin ((v0 : ℝ))) MeasureTheory.volume ((0 : ℝ)) ((Real.pi : ℝ)) :=
    Real.continuous_sin.intervalIntegrable _ _
  rw [intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint]
  norm_num

import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.SpecialFunctions.Pow.Real
import Mathlib.Analysis.SpecialFunctions.Pow.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.Calculus.Deriv.Slope
import Mathlib.Topology.Algebra.Order.LiminfLimsup

open Real Filter Topology

-- Generated names of the symbols:
-- v0 := "x"

-- Filter.Tendsto certificate: lim_{x→0} f(x) = (1 : ℝ)
example : Filter.Tendsto (fun (v0 : ℝ) => (((v0 : ℝ))⁻¹ * Real.sin ((v0 : ℝ)))) (nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ) (nhds (1 : ℝ)) :=
  by
    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))
    simp only [cos_zero] at h
    convert h using 1
    ext x
    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]

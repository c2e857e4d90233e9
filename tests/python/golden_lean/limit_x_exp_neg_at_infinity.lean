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

-- Filter.Tendsto certificate: lim_{x→+∞} f(x) = (0 : ℝ)
example : Filter.Tendsto (fun (v0 : ℝ) => ((v0 : ℝ) * Real.exp ((-(v0 : ℝ))))) Filter.atTop (nhds (0 : ℝ)) :=
  by
    simpa [mul_comm] using tendsto_pow_mul_exp_neg_atTop_nhds_zero 1

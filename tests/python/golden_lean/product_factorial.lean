import Mathlib.Tactic
import Mathlib.Algebra.BigOperators.Intervals
import Mathlib.Algebra.BigOperators.Group.Finset

open Finset

-- Generated names of the symbols:
-- v0 := "n"

-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)
example (v0 : ℕ) : ∏ k ∈ Icc (1 : ℕ) v0, k = Nat.factorial v0 := by
  rw [← Nat.Ico_succ_right]
  exact prod_Ico_id_eq_factorial v0

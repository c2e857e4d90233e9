import Mathlib.Tactic
import Mathlib.Algebra.BigOperators.Intervals
import Mathlib.Algebra.BigOperators.Group.Finset

open Finset

-- Generated names of the symbols:
-- v0 := "n"

-- Σ_{k=1..v0} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum telescope)
example (v0 : ℕ) :
    ∑ k ∈ Icc (1 : ℕ) v0, (k : ℝ) = (((-1 / 2 : ℝ) * ((v0 : ℝ) + (1 : ℝ))) + ((1 / 2 : ℝ) * (((v0 : ℝ) + (1 : ℝ))) ^ (2 : ℕ))) := by
  let G : ℕ → ℝ := fun t => (((t : ℝ) * (-1 / 2 : ℝ)) + ((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)))
  have hΔ : ∀ k : ℕ, G (k + 1) - G k = (k : ℝ) := by
    intro k
    simp [G]
    ring
  have htel : ∑ k ∈ Icc (1 : ℕ) v0, (G (k + 1) - G k) = G (v0 + 1) - G 1 := by
    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]
    try simp only [Nat.succ_sub_one]
    convert sum_range_sub (fun i => G (i + 1)) v0 using 1
    try simp [add_assoc, add_comm, add_left_comm]
  calc
    ∑ k ∈ Icc (1 : ℕ) v0, (k : ℝ)
        = ∑ k ∈ Icc (1 : ℕ) v0, (G (k + 1) - G k) := sum_congr rfl fun k _ => (hΔ k).symm
    _ = G (v0 + 1) - G 1 := htel
    _ = (((-1 / 2 : ℝ) * ((v0 : ℝ) + (1 : ℝ))) + ((1 / 2 : ℝ) * (((v0 : ℝ) + (1 : ℝ))) ^ (2 : ℕ))) := by
        simp [G]
        try simp [pow_zero]
        try field_simp
        try ring
        try norm_num

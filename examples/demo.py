"""A short tour of what quorvane does today."""
import quorvane as q

print(f"quorvane {q.version()}: {len(q.__all__)} names registered")

# Long computations are bounded cooperatively: a per-thread budget stack and a
# process-wide cancel flag that every engine polls.
q.push_budget(wall_ms=250, max_steps=10_000, seed=7)
print("budget active:", q.is_budget_active(), "seed:", q.budget_seed())
q.pop_budget()

# Every error of the system is a coded exception under QuorvaneError (a ValueError).
print("error classes:", sum(isinstance(getattr(q, n), type) and issubclass(getattr(q, n), q.QuorvaneError)
                            for n in q.__all__))
print("EigenError is a MatrixError:", issubclass(q.EigenError, q.MatrixError))

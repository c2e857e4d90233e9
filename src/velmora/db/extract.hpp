#pragma once
// Extraction: the cheapest term of every e-class by a cost fixpoint over all tables.
#include <optional>
#include <vector>

#include "velmora/db/termdag.hpp"
#include "velmora/sort/sort.hpp"

namespace velmora {

class Extractor {
 public:
  Extractor(EGraph& egraph, TermDag& dag);
  std::optional<std::pair<Cost, Term>> find_best(Value v, TermDag& dag, const ArcSort& sort);
  const std::vector<Symbol>& extractable() const { return tables_; }

 private:
  void compute_costs(TermDag& dag);
  EGraph& egraph_;
  struct Entry {
    Cost cost;
    TermId id;  // of the best term in the DAG
  };
  OrderedMap<uint64_t, Entry> costs_;
  std::vector<Symbol> tables_;
};

inline Cost add_cost(Cost a, Cost b) {
  Cost r;
  return __builtin_add_overflow(a, b, &r) ? ~Cost(0) : r;
}

}  // namespace velmora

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
    Cost cost = 0;
    TermId id = kNoTerm;  // of the best term in the DAG
  };
  static constexpr TermId kNoTerm = ~TermId(0);
  // The best entry of each e-class. The classes that rows make or read are numbered
  // densely: a saturation leaves far fewer classes than the ids it made.
  Entry* entry(uint64_t root) {
    if (root >= number_.size() || number_[root] == kNoNumber || costs_[number_[root]].id == kNoTerm) return nullptr;
    return &costs_[number_[root]];
  }
  // Inline: counting the readers of e-classes asks for every id each row reads.
  uint32_t number_of(uint64_t root) {
    if (root < number_.size() && number_[root] != kNoNumber) return number_[root];
    return number_new(root);
  }
  // Numbers e-class `root`, which has no number yet.
  uint32_t number_new(uint64_t root);
  static constexpr uint32_t kNoNumber = ~uint32_t(0);
  // By e-class id, the class's number (kNoNumber for none): one read per lookup.
  std::vector<uint32_t> number_;
  std::vector<Entry> costs_;
  std::vector<Symbol> tables_;
};

inline Cost add_cost(Cost a, Cost b) {
  Cost r;
  return __builtin_add_overflow(a, b, &r) ? ~Cost(0) : r;
}

}  // namespace velmora

#include "velmora/db/extract.hpp"

#include <deque>
#include <functional>
#include <queue>

#include "velmora/engine/egraph.hpp"
#include "velmora/util/log.hpp"

namespace velmora {

Extractor::Extractor(EGraph& egraph, TermDag& dag) : egraph_(egraph) {
  for (auto& [name, f] : egraph.functions())
    if (!f.decl().unextractable) tables_.push_back(name);
  if (log_enabled(LogLevel::Debug)) {
    std::string names;
    for (Symbol t : tables_) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", t.text());
    log_at(LogLevel::Debug, "velmora::extract", "Extracting from ctors: [{}]", names);
  }
  compute_costs(dag);
}

// Entries are settled cheapest first: an e-class's entry is final once it is the
// least of all pending ones, and a row is evaluated when the last of the e-classes it
// reads is settled, so it is evaluated once. Candidates are ordered by cost, then size
// and structure, and a term is larger than its children in that order, so the entries
// reached do not depend on the order rows are stored in. Rows with container arguments
// read entries through the container sorts: they are evaluated again afterwards while
// any entry still improves, each improvement queueing the rows that read its e-class.
void Extractor::compute_costs(TermDag& dag) {
  UnionFind& uf = egraph_.union_find();
  struct Table {
    Symbol name;
    Function* f;
    Cost own;
    size_t n_in;
    bool reads_containers;
    std::vector<char> eq_input;  // per input: an e-class id
  };
  std::vector<Table> tables;
  for (Symbol name : tables_) {
    Function& f = egraph_.function(name);
    if (!f.output_sort()->is_eq_sort()) continue;
    bool reads_containers = false;
    std::vector<char> eq_input;
    for (auto& s : f.input_sorts()) {
      reads_containers = reads_containers || (!s->is_eq_sort() && s->is_container_sort());
      eq_input.push_back(s->is_eq_sort());
    }
    tables.push_back(Table{name, &f, f.decl().cost.value_or(1), f.input_sorts().size(), reads_containers,
                           std::move(eq_input)});
  }
  auto counted = [](RowView row) { return row.live() && !row.subsumed(); };
  number_.assign(uf.size(), kNoNumber);
  costs_.clear();
  // Calls visit(class, table, position) for each e-class id a counted row reads; with
  // `outputs`, numbers the class each row makes after those it reads.
  auto for_each_read = [&](bool outputs, auto&& visit) {
    for (size_t t = 0; t < tables.size(); ++t) {
      const Table& tb = tables[t];
      const auto& rows = tb.f->rows();
      rows.for_each(0, rows.size(), [&](size_t p, RowView row) {
        if (!counted(row)) return;
        const size_t n = std::min(row.arity(), tb.n_in);
        for (size_t i = 0; i < n; ++i)
          if (tb.eq_input[i]) visit(number_of(uf.find(row.input(i).bits)), uint32_t(t), uint32_t(p));
        if (outputs) number_of(uf.find(row.output().bits));
      });
    }
  };
  // The rows reading each e-class, as (table, position) slices of one array: the classes
  // are numbered while their readers are counted.
  std::vector<uint32_t> first(1, 0);
  // Rows still waiting for e-classes they read to be settled.
  std::vector<std::vector<uint32_t>> unsettled(tables.size());
  for (size_t t = 0; t < tables.size(); ++t) unsettled[t].assign(tables[t].f->rows().size(), 0);
  for_each_read(true, [&](uint64_t r, uint32_t t, uint32_t p) {
    if (r + 2 > first.size()) first.resize(r + 2, 0);
    ++first[r + 1];
    ++unsettled[t][p];
  });
  const size_t classes = costs_.size();
  first.resize(classes + 1, 0);
  for (size_t c = 0; c < classes; ++c) first[c + 1] += first[c];
  std::vector<std::pair<uint32_t, uint32_t>> readers(first[classes]);
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for_each_read(false, [&](uint64_t r, uint32_t t, uint32_t p) { readers[next[r]++] = {t, p}; });
  }
  std::vector<std::vector<bool>> queued(tables.size());
  for (size_t t = 0; t < tables.size(); ++t) queued[t].assign(tables[t].f->rows().size(), false);
  std::deque<std::pair<uint32_t, uint32_t>> queue;
  // Ordered by cost and tree size only: a row's candidate exceeds each of its children in
  // both, so every row that can tie with a pending entry is evaluated before it settles.
  struct Pending {
    Cost cost;
    uint64_t size;
    TermId id;
    uint64_t cls;
    bool operator>(const Pending& b) const { return cost != b.cost ? cost > b.cost : size > b.size; }
  };
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
  bool settling = true;

  std::vector<TermId> children;
  // Weighs row p of table t against the entry of its e-class; true when the entry improved.
  auto evaluate = [&](size_t t, size_t p) {
    const Table& tb = tables[t];
    const RowView row = tb.f->rows()[p];
    const size_t n = std::min(row.arity(), tb.n_in);
    Cost c = tb.own;
    children.clear();
    for (size_t i = 0; i < n; ++i) {
      const ArcSort& s = tb.f->input_sorts()[i];
      if (tb.eq_input[i]) {
        const Entry* e = entry(uf.find(row.input(i).bits));
        if (!e) return false;
        c = add_cost(c, e->cost);
        children.push_back(e->id);
        continue;
      }
      auto child = s->extract_term(egraph_, row.input(i), *this, dag);
      if (!child) return false;
      c = add_cost(c, child->first);
      children.push_back(dag.lookup(child->second));
    }
    const uint32_t o = number_of(uf.find(row.output().bits));
    Entry& old = costs_[o];
    // Equal costs go to the smaller term in the DAG's structural order, which does not
    // depend on the order rows were stored in or on interner ids; a losing candidate is
    // never added to the DAG. The row that made the entry compares equal.
    if (old.id != kNoTerm && (c > old.cost || (c == old.cost && dag.compare_app(tb.name, children, old.id) >= 0)))
      return false;
    old = Entry{c, dag.app_ids(tb.name, children).second};
    if (settling) {
      pending.push(Pending{c, dag.tree_size(old.id), old.id, o});
    } else if (o < classes) {
      for (uint32_t k = first[o]; k < first[o + 1]; ++k) {
        const auto [rt, rp] = readers[k];
        if (queued[rt][rp]) continue;
        queued[rt][rp] = true;
        queue.push_back(readers[k]);
      }
    }
    return true;
  };
  auto drain = [&] {
    while (!queue.empty()) {
      const auto [t, p] = queue.front();
      queue.pop_front();
      queued[t][p] = false;
      evaluate(t, p);
    }
  };
  for (size_t t = 0; t < tables.size(); ++t)
    for (size_t p = 0; p < tables[t].f->rows().size(); ++p)
      if (unsettled[t][p] == 0 && counted(tables[t].f->rows()[p])) evaluate(t, p);
  std::vector<bool> settled(classes, false);
  while (!pending.empty()) {
    const Pending top = pending.top();
    pending.pop();
    if (top.cls >= classes || settled[top.cls] || costs_[top.cls].id != top.id) continue;
    settled[top.cls] = true;
    for (uint32_t k = first[top.cls]; k < first[top.cls + 1]; ++k) {
      const auto [t, p] = readers[k];
      if (--unsettled[t][p] == 0) evaluate(t, p);
    }
  }
  settling = false;
  for (bool improved = true; improved;) {
    improved = false;
    for (size_t t = 0; t < tables.size(); ++t) {
      if (!tables[t].reads_containers) continue;
      for (size_t p = 0; p < tables[t].f->rows().size(); ++p)
        if (counted(tables[t].f->rows()[p]) && evaluate(t, p)) improved = true;
    }
    drain();
  }
}

uint32_t Extractor::number_new(uint64_t root) {
  if (root >= number_.size()) number_.resize(root + 1, kNoNumber);
  number_[root] = uint32_t(costs_.size());
  costs_.emplace_back();
  return number_[root];
}

std::optional<std::pair<Cost, Term>> Extractor::find_best(Value v, TermDag& dag, const ArcSort& sort) {
  if (!sort->is_eq_sort()) return sort->extract_term(egraph_, v, *this, dag);
  const Entry* e = entry(egraph_.union_find().find(v.bits));
  if (!e) return std::nullopt;
  return std::pair<Cost, Term>{e->cost, dag.get(e->id)};
}

}  // namespace velmora

/*
 * Keeps each distinct term once and names it by its index into three parallel vectors: the terms,
 * their tree sizes and the texts they are ordered by. Adding a term extends all three and then
 * files the id in a hash set, which finds a term by its content. Children must be added before
 * their parent, so a child's id is below its parent's. Comparison and printing walk these ids with
 * a loop or an explicit stack, so deep terms don't use up the call stack.
 */
#include "velmora/db/termdag.hpp"

#include <cmath>

namespace velmora {

// Reads only the fields its kind uses. Children are compared by id, so equality means the same
// structure only between terms of one DAG.
bool operator==(const Term& a, const Term& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Term::Kind::Lit: return a.lit == b.lit;
    case Term::Kind::Var: return a.name == b.name;
    case Term::Kind::App: return a.name == b.name && a.children == b.children;
  }
  return false;
}

// Must read no field that operator== ignores for the kind, or equal terms could hash apart and be
// stored twice.
size_t TermHash::operator()(const Term& t) const {
  uint64_t h = hash_word(0, uint64_t(t.kind));
  if (t.kind == Term::Kind::Lit) return hash_word(h, t.lit.hash());
  h = hash_word(h, t.name.id());
  for (TermId c : t.children) h = hash_word(h, c);
  return h;
}

TermDag::TermDag() : ids_(0, IdHash{&terms_}, IdEq{&terms_}) {}

void TermDag::insert_term(const Term& t) {
  if (ids_.contains(t)) return;
  add(t);
}

// The caller has checked that t is absent. Sizes count shared children at each use: with a of size
// 1, f(a, a) gets 1 + 1 + 1 = 3. A saturated size stays so, as adding a further child overflows
// again.
void TermDag::add(const Term& t) {
  uint64_t size = 1;
  for (TermId c : t.children)
    if (__builtin_add_overflow(size, sizes_.at(c), &size)) size = ~uint64_t(0);
  terms_.push_back(t);
  sizes_.push_back(size);
  const Symbol text = t.kind != Term::Kind::Lit ? t.name : t.lit.kind == Literal::Kind::String ? t.lit.s : Symbol();
  texts_.push_back(text.valid() ? text.text() : std::string_view());
  // Comes after the push to terms_, since the set hashes the id by reading the term it names.
  ids_.insert(TermId(terms_.size() - 1));
}

namespace {

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_literals(const Literal& a, const Literal& b) {
  if (a.kind != b.kind) return three_way(int(a.kind), int(b.kind));
  switch (a.kind) {
    case Literal::Kind::Int: return three_way(a.i, b.i);
    case Literal::Kind::Float: {
      // Equal literals compare equal (NaN = NaN, 0.0 = -0.0); NaN sorts last.
      if (a == b) return 0;
      // NaN is neither less nor greater than a number, so three_way alone would call them equal.
      if (std::isnan(a.f)) return 1;
      if (std::isnan(b.f)) return -1;
      return three_way(a.f, b.f);
    }
    case Literal::Kind::String: return three_way(a.s.text(), b.s.text());
    case Literal::Kind::Bool: return three_way(a.b, b.b);
    case Literal::Kind::Unit: return 0;
  }
  return 0;
}

}  // namespace

// Terms are hash-consed, so two different ids with the same head and arity differ in
// some argument, and the comparison follows one path down: no stack is needed.
int TermDag::compare(const Term& a, const Term& b) const { return compare_ids(lookup(a), lookup(b)); }

int TermDag::compare_ids(TermId a, TermId b) const {
  for (;;) {
    if (a == b) return 0;
    if (int c = three_way(sizes_[a], sizes_[b])) return c;
    const Term& x = terms_[a];
    const Term& y = terms_[b];
    if (x.kind != y.kind) return three_way(int(x.kind), int(y.kind));
    if (x.kind == Term::Kind::Lit) {
      if (x.lit.kind == Literal::Kind::String && y.lit.kind == Literal::Kind::String) return three_way(texts_[a], texts_[b]);
      return compare_literals(x.lit, y.lit);
    }
    if (x.name != y.name) return three_way(texts_[a], texts_[b]);
    if (x.kind == Term::Kind::Var) return 0;
    if (x.children.size() != y.children.size()) return three_way(x.children.size(), y.children.size());
    // Here the ids differ but head and arity match, so the unbounded scan stops at a differing
    // child. Child ids are lower than their parents', so the outer loop ends.
    size_t i = 0;
    while (x.children[i] == y.children[i]) ++i;
    a = x.children[i];
    b = y.children[i];
  }
}

// Applies the tests of compare_ids in the same order; the two must change together. Only the
// children need ids, and 0 means b is this very application.
int TermDag::compare_app(Symbol head, const std::vector<TermId>& children, TermId b) const {
  uint64_t size = 1;
  for (TermId c : children)
    if (__builtin_add_overflow(size, sizes_.at(c), &size)) size = ~uint64_t(0);
  if (int c = three_way(size, sizes_.at(b))) return c;
  const Term& y = terms_[b];
  if (y.kind != Term::Kind::App) return three_way(int(Term::Kind::App), int(y.kind));
  if (head != y.name) return three_way(head.text(), texts_[b]);
  if (children.size() != y.children.size()) return three_way(children.size(), y.children.size());
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i] != y.children[i]) return compare_ids(children[i], y.children[i]);
  return 0;
}

TermId TermDag::lookup(const Term& t) const {
  auto it = ids_.find(t);
  if (it == ids_.end()) fatal("term is not in the term DAG");
  return *it;
}

Term TermDag::app(Symbol head, const std::vector<Term>& children) {
  Term t;
  t.kind = Term::Kind::App;
  t.name = head;
  t.children.reserve(children.size());
  for (auto& c : children) t.children.push_back(lookup(c));
  insert_term(t);
  return t;
}

std::pair<Term, TermId> TermDag::app_ids(Symbol head, std::vector<TermId> children) {
  Term t;
  t.kind = Term::Kind::App;
  t.name = head;
  t.children = std::move(children);
  auto it = ids_.find(t);
  if (it != ids_.end()) return {std::move(t), *it};
  add(t);
  // add appends, so the new term has the last index.
  return {std::move(t), TermId(terms_.size() - 1)};
}

Term TermDag::lit(Literal l) {
  Term t = Term::literal(l);
  insert_term(t);
  return t;
}

// Iterative printing: shared subterms are printed once and copied afterwards.
std::string TermDag::term_text(const Term& root) const {
  // A frame with leaving set closes an application whose text began at offset start; blank asks
  // for a space before the term.
  struct Frame {
    TermId id;
    bool blank;
    bool leaving;
    size_t start;
  };
  std::string out;
  // Holds the begin and end offsets of each finished term in out, which stay right as the string
  // reallocates.
  std::unordered_map<TermId, std::pair<size_t, size_t>> done;
  std::vector<Frame> stack{{lookup(root), false, false, 0}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.blank) out += ' ';
    if (!f.leaving) {
      auto it = done.find(f.id);
      if (it != done.end()) {
        std::string copy = out.substr(it->second.first, it->second.second - it->second.first);
        out += copy;
        continue;
      }
    }
    const Term& t = terms_.at(f.id);
    if (t.kind == Term::Kind::App) {
      if (f.leaving) {
        out += ')';
        done[f.id] = {f.start, out.size()};
        continue;
      }
      // Pushed before the children, so it is popped after them all. For f(a, a), a is written at
      // [3, 4) and copied from there for the second argument, then this frame completes "(f a a)"
      // as [0, 7).
      stack.push_back(Frame{f.id, false, true, out.size()});
      out += '(';
      out += t.name.text();
      // Pushed last to first, so the first argument is popped and printed first.
      for (size_t i = t.children.size(); i-- > 0;) stack.push_back(Frame{t.children[i], true, false, 0});
      continue;
    }
    size_t start = out.size();
    out += t.kind == Term::Kind::Lit ? literal_text(t.lit) : t.name.str();
    done[f.id] = {start, out.size()};
  }
  return out;
}

}  // namespace velmora

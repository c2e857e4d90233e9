/*
 * Compares, hashes and prints atom terms, and turns the signature of a primitive into constraints
 * on the terms of one call. The terms are the arguments followed by the result, so each length
 * test counts the result as well. A wrong count is reported as a constraint of kind Impossible,
 * not as an error at this point.
 */
#include "velmora/typecheck/atoms.hpp"

#include "velmora/sort/sort.hpp"

namespace velmora {

namespace {
// Untyped terms have a null sort; mapping it to the default symbol lets them be compared without a
// null check.
Symbol sort_name(const ArcSort& s) { return s ? s->name() : Symbol(); }
}  // namespace

// Source spans are ignored, so the same variable at two places is one term.
bool operator==(const AtomTerm& a, const AtomTerm& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == AtomTerm::Kind::Literal) return a.lit == b.lit;
  return a.name == b.name && sort_name(a.sort) == sort_name(b.sort);
}

// The sort is left out, which is still valid for a hash: terms that differ only in sort collide
// and are told apart by operator==.
size_t AtomTermHash::operator()(const AtomTerm& t) const {
  if (t.kind == AtomTerm::Kind::Literal) return t.lit.hash();
  return hash_word(uint64_t(t.kind), t.name.id());
}

std::string AtomTerm::text() const { return kind == Kind::Literal ? literal_text(lit) : name.str(); }

std::string Constraint::pretty() const {
  auto join = [&](const char* sep) {
    std::string out = "(";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? sep : "") + list[i].pretty();
    return out + ")";
  };
  switch (kind) {
    case Kind::Eq: return x.text() + " = " + y.text();
    case Kind::Assign: return x.text() + " = " + sort->debug();
    case Kind::And: return join(" /\\ ");
    case Kind::Xor: return join(" \\/ ");
    case Kind::Impossible: return "ArityMismatch";
  }
  return "";
}

namespace {
Constraint arity_mismatch(Symbol name, const Span& span, const std::vector<AtomTerm>& terms, uint64_t expected) {
  Constraint c;
  c.kind = Constraint::Kind::Impossible;
  c.impossible = ImpossibleConstraint{span, name, terms, expected};
  return c;
}
}  // namespace

std::vector<Constraint> SimpleTypeConstraint::get(const std::vector<AtomTerm>& terms, const TypeInfo&) const {
  // A mismatch returns a single Impossible constraint and assigns no sorts at all.
  if (terms.size() != sorts_.size()) return {arity_mismatch(name_, span_, terms, sorts_.size())};
  std::vector<Constraint> out;
  for (size_t i = 0; i < terms.size(); ++i) out.push_back(Constraint::assign(terms[i], sorts_[i]));
  return out;
}

std::vector<Constraint> AllEqualTypeConstraint::get(const std::vector<AtomTerm>& terms, const TypeInfo&) const {
  if (terms.empty()) fatal("all arguments should have length > 0");
  if (exact_length_ && *exact_length_ != terms.size()) return {arity_mismatch(name_, span_, terms, *exact_length_)};
  std::vector<AtomTerm> rest = terms;
  std::vector<Constraint> out;
  // The result is taken off the list first, so the shared sort is not imposed on it: set-of has
  // element arguments but a set result.
  if (output_) {
    out.push_back(Constraint::assign(rest.back(), output_));
    rest.pop_back();
  }
  if (sort_) {
    for (auto& t : rest) out.push_back(Constraint::assign(t, sort_));
  } else {
    // Without a known sort, each later term is tied to the first: t0, t1, t2 give t1 = t0 and t2 =
    // t0. One term or none gives no constraint.
    for (size_t i = 1; i < rest.size(); ++i) out.push_back(Constraint::eq(rest[i], rest[0]));
  }
  return out;
}

}  // namespace velmora

// `RewriteRule`: one user rule made by `make_rule`, and `match_pattern`, the
// search for a pattern without rewriting. A rule keeps its pool object so that
// `simplify_with` can refuse it for an expression of another pool: its ids
// would name unrelated nodes there, or none at all.
#include <fmt/format.h>

#include "bindings/convert.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/simplify_objects.hpp"
#include "pattern/matcher.hpp"

namespace quorvane::py {

namespace {

// The sides are kept as raw 32-bit ids, which can be read back only together with the pool stored
// beside them.
struct RewriteRuleObject {
  PyObject_HEAD
  PyObject* pool;  // strong reference to the PoolObject of both sides
  uint32_t lhs;
  uint32_t rhs;
};

RewriteRuleObject* as_rule(PyObject* o) { return reinterpret_cast<RewriteRuleObject*>(o); }

// An instance of a heap type owns a reference to its type. The type is therefore fetched first and
// released last, after the tp_free that is read from its slots has run.
void rule_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(as_rule(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(rule_dealloc)},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.RewriteRule", sizeof(RewriteRuleObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

// Throws instead of answering false when the type object itself could not be created, so a failed
// setup is not reported as a wrong argument.
bool is_rewrite_rule(PyObject* o) {
  PyObject* type = rewrite_rule_type();
  if (!type) throw_error_set();
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type));
}

}  // namespace

PyObject* rewrite_rule_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

std::vector<std::pair<ExprId, ExprId>> rewrite_rules_arg(PyObject* pool_object, PyObject* o, std::string_view name) {
  // A str passes PySequence_Check too; without this test the error would be about its first
  // character instead of the argument.
  if (PyUnicode_Check(o)) argument_error(name, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(o);
  // PySequence_Size returns -1 with a Python exception set, and that exception is passed on.
  if (n < 0) throw_error_set();
  std::vector<std::pair<ExprId, ExprId>> rules;
  rules.reserve(reserve_hint(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The item is a new reference that lasts for this pass of the loop; r points into it, so both
    // ids are copied out before it is released.
    Ref item = Ref::check(PySequence_GetItem(o, i));
    if (!is_rewrite_rule(item.get()))
      argument_error(name, "'" + type_name(item.get()) + "' object cannot be converted to 'RewriteRule'");
    const RewriteRuleObject* r = as_rule(item.get());
    // Checked for each rule before its ids join the list, so a list that is returned holds ids of
    // pool_object alone.
    require_same_pool(pool_object, r->pool);
    rules.emplace_back(expr_id(r->lhs), expr_id(r->rhs));
  }
  return rules;
}

PyObject* make_rule_fn(const CallArgs& a) {
  PyObject* lhs = expr_arg(a[0], "lhs");
  // The left side decides the pool of the rule, and the right side is then converted against that
  // pool.
  PyObject* pool_object = as_expr(lhs)->pool;
  const ExprId rhs = expr_arg_in(pool_object, a[1], "rhs");
  PyObject* type = rewrite_rule_type();
  if (!type) throw_error_set();
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  RewriteRuleObject* r = as_rule(obj.get());
  // Taken as a strong reference, which rule_dealloc gives back.
  r->pool = Py_NewRef(pool_object);
  r->lhs = as_expr(lhs)->id;
  r->rhs = static_cast<uint32_t>(rhs);
  return obj.release();
}

PyObject* match_pattern_fn(const CallArgs& a) {
  PyObject* pattern = expr_arg(a[0], "pattern_expr");
  PyObject* pool_object = as_expr(pattern)->pool;
  const ExprId expr = expr_arg_in(pool_object, a[1], "expr");
  // An omitted flag arrives as null and means true.
  const bool wildcards = a[2] ? to_bool(a[2], "wildcards") : true;
  ExprPool& pool = kernel_pool(pool_object);
  // Both expressions are checked before the matcher walks either of them.
  require_depth(pool, expr_id_of(pattern));
  require_depth(pool, expr);
  auto found = find_all_matches(expr_id_of(pattern), expr, pool, wildcards);
  // Too many matches become a MemoryError that carries the limit; a shortened list is never
  // returned.
  if (!found)
    raise(PyExc_MemoryError, fmt::format("match_pattern: the pattern matches more than {} times (shared "
                                         "subexpressions count once per occurrence); too many to list",
                                         found.error().limit));
  const std::vector<Bindings>& matches = *found;
  Ref list = Ref::check(PyList_New(Py_ssize_t(matches.size())));
  for (size_t i = 0; i < matches.size(); ++i) {
    Ref dict = Ref::check(PyDict_New());
    // A match that binds no wildcard still gives a dict, an empty one; no match at all gives an
    // empty list.
    for (const auto& [wildcard, bound] : matches[i]) {
      Ref value = new_expr(pool_object, bound);
      // PyDict_SetItem takes its own references, so the temporary key and value may be released
      // afterwards.
      if (PyDict_SetItem(dict.get(), str(wildcard).get(), value.get()) < 0) throw_error_set();
    }
    // PyList_SetItem takes over the reference, even when it fails, hence the release.
    if (PyList_SetItem(list.get(), Py_ssize_t(i), dict.release()) < 0) throw_error_set();
  }
  return list.release();
}

}  // namespace quorvane::py

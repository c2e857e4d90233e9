#pragma once
// Errors of a program run, with their exact texts.
#include <string>
#include <vector>

#include "velmora/ast/sexp.hpp"
#include "velmora/sort/sort.hpp"
#include "velmora/typecheck/type_error.hpp"

namespace velmora {

struct EngineError {
  enum class Kind {
    ParseError, NotFoundError, TypeError, TypeErrors, CheckError, NoSuchRuleset, CombinedRulesetError,
    PrimitiveError, MergeError, Pop, ExpectFail, IoError, SubsumeMergeError, ExtractError,
    // A fatal stop of the run (violated invariant, panic, interruption by the caller):
    // the message is the whole text.
    Stopped
  };
  Kind kind = Kind::Stopped;
  ParseError parse;
  std::string message;
  velmora::TypeError type_error;
  std::vector<velmora::TypeError> type_errors;
  std::vector<Fact> facts;
  Span span;
  Symbol name;
  PrimitiveRef primitive;
  std::vector<Value> values;
  Value old_value, new_value;
  std::string path;

  static EngineError stopped(std::string msg) {
    EngineError e;
    e.kind = Kind::Stopped;
    e.message = std::move(msg);
    return e;
  }
  static EngineError of_type(velmora::TypeError t) {
    EngineError e;
    e.kind = Kind::TypeError;
    e.type_error = std::move(t);
    return e;
  }
  static EngineError with_name(Kind k, Symbol n, Span sp = Span()) {
    EngineError e;
    e.kind = k;
    e.name = n;
    e.span = std::move(sp);
    return e;
  }
  std::string text() const;
};

}  // namespace velmora

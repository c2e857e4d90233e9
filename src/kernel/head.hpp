#pragma once
// Built-in function heads as one enumerator per name. A call node's name is
// resolved to its Head once, when the node is interned, so engines compare
// heads as numbers: a misspelt head is a compile error, not a silent miss.
#include <cstdint>
#include <string_view>

namespace quorvane {

// Every name the engines recognise as a built-in call. The order is free
// (nothing stores these numbers), but Unknown stays 0.
#define QUORVANE_HEADS(X)                                                                        \
  X(sin) X(cos) X(exp) X(log) X(sqrt) X(tan) X(sinh) X(cosh) X(tanh) X(asin) X(acos) X(atan)       \
  X(asinh) X(acosh) X(atanh) X(erf) X(erfc) X(EllipticK) X(EllipticE) X(EllipticF) X(EllipticPi)  \
  X(abs) X(sign) X(heaviside) X(diracdelta) X(floor) X(ceil) X(round) X(atan2) X(gamma)            \
  X(lambert_w) X(digamma) X(bessel_j0) X(bessel_j1) X(min) X(max) X(conjugate) X(re) X(im) X(arg) \
  X(Ei) X(li) X(Si) X(Ci) X(Shi) X(Chi) X(fresnels) X(fresnelc) X(dilog) X(trigamma)              \
  X(cot) X(sec) X(csc) X(acot) X(asec) X(acsc) X(coth) X(sech) X(csch) X(acoth) X(asech) X(acsch) \
  X(cbrt) X(loggamma) X(factorial) X(zeta) X(polygamma) X(erfi) X(ln) X(pow)

enum class Head : uint8_t {
  Unknown = 0,
#define QUORVANE_HEAD_ENUM(n) n,
  QUORVANE_HEADS(QUORVANE_HEAD_ENUM)
#undef QUORVANE_HEAD_ENUM
};

// The Head of a call's name; Unknown for a name outside the table.
Head head_from_name(std::string_view name);
// The name of a built-in head ("" for Unknown).
std::string_view head_name(Head h);

}  // namespace quorvane

/*
 * Ties the init and clear calls of Arb's C types to C++ object lifetime. The scalar owners hold
 * the struct inside themselves and can be neither copied nor moved, so the pointer lent by get()
 * stays valid exactly as long as its owner. The vector owners hold a heap array instead, which a
 * move passes between owners without touching the elements.
 */
#pragma once
// Owners of Arb objects: each inits in its constructor and clears in its
// destructor, so no Arb number outlives its scope or leaks on an early return.
#include <acb.h>
#include <arb.h>

#include <utility>

namespace quorvane {

class Arb {
 public:
  Arb() { arb_init(v_); }
  ~Arb() { arb_clear(v_); }
  Arb(const Arb&) = delete;
  Arb& operator=(const Arb&) = delete;
  arb_ptr get() { return v_; }
  arb_srcptr get() const { return v_; }

 private:
  arb_t v_;
};

class Arf {
 public:
  Arf() { arf_init(v_); }
  ~Arf() { arf_clear(v_); }
  Arf(const Arf&) = delete;
  Arf& operator=(const Arf&) = delete;
  arf_ptr get() { return v_; }
  arf_srcptr get() const { return v_; }

 private:
  arf_t v_;
};

class Acb {
 public:
  Acb() { acb_init(v_); }
  ~Acb() { acb_clear(v_); }
  Acb(const Acb&) = delete;
  Acb& operator=(const Acb&) = delete;
  acb_ptr get() { return v_; }
  acb_srcptr get() const { return v_; }

 private:
  acb_t v_;
};

class Mag {
 public:
  Mag() { mag_init(v_); }
  ~Mag() { mag_clear(v_); }
  Mag(const Mag&) = delete;
  Mag& operator=(const Mag&) = delete;
  mag_ptr get() { return v_; }
  mag_srcptr get() const { return v_; }

 private:
  mag_t v_;
};

// A fixed-length array of Arb reals; movable, not copyable.
class ArbVec {
 public:
  // A length of zero or less allocates nothing and leaves v_ null, which the destructor tests
  // before clearing.
  explicit ArbVec(slong n) : n_(n), v_(n > 0 ? _arb_vec_init(n) : nullptr) {}
  ~ArbVec() {
    if (v_) _arb_vec_clear(v_, n_);
  }
  // Nulling the source's pointer keeps the array from being cleared twice; a moved-from vector
  // must not be indexed.
  ArbVec(ArbVec&& o) noexcept : n_(o.n_), v_(o.v_) { o.v_ = nullptr; }
  ArbVec(const ArbVec&) = delete;
  ArbVec& operator=(const ArbVec&) = delete;
  // The swap hands the old array and its length to the source, whose destructor clears them.
  ArbVec& operator=(ArbVec&& o) noexcept {
    std::swap(n_, o.n_);
    std::swap(v_, o.v_);
    return *this;
  }
  // There is no range check: i must lie in [0, n_).
  arb_ptr operator[](slong i) { return v_ + i; }
  arb_srcptr operator[](slong i) const { return v_ + i; }

 private:
  slong n_;
  arb_ptr v_;
};

// The same for complex balls.
class AcbVec {
 public:
  explicit AcbVec(slong n) : n_(n), v_(n > 0 ? _acb_vec_init(n) : nullptr) {}
  ~AcbVec() {
    if (v_) _acb_vec_clear(v_, n_);
  }
  AcbVec(AcbVec&& o) noexcept : n_(o.n_), v_(o.v_) { o.v_ = nullptr; }
  AcbVec(const AcbVec&) = delete;
  AcbVec& operator=(const AcbVec&) = delete;
  AcbVec& operator=(AcbVec&& o) noexcept {
    std::swap(n_, o.n_);
    std::swap(v_, o.v_);
    return *this;
  }
  acb_ptr operator[](slong i) { return v_ + i; }
  acb_srcptr operator[](slong i) const { return v_ + i; }

 private:
  slong n_;
  acb_ptr v_;
};

}  // namespace quorvane

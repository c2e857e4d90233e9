#pragma once
// A per-thread re-entry or depth counter raised for the life of one scope, so
// that every return path lowers it again.

namespace quorvane {

class CounterScope {
 public:
  explicit CounterScope(int& counter, bool counted = true) : counter_(counter), counted_(counted) {
    if (counted_) ++counter_;
  }
  ~CounterScope() {
    if (counted_) --counter_;
  }
  CounterScope(const CounterScope&) = delete;
  CounterScope& operator=(const CounterScope&) = delete;

 private:
  int& counter_;
  bool counted_;
};

}  // namespace quorvane

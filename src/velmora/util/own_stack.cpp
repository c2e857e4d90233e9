#include "velmora/util/own_stack.hpp"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <exception>
#include <new>

namespace velmora {

namespace {

struct StackCall {
  const std::function<void()>* body = nullptr;
  std::exception_ptr error;
  ucontext_t caller{};
  ucontext_t callee{};
};

thread_local StackCall* t_call = nullptr;

// Entry of the new stack: nothing may unwind past it, so every exception is carried
// back to the caller's stack. Returning resumes the caller through uc_link.
void trampoline() {
  StackCall* call = t_call;
  try {
    (*call->body)();
  } catch (...) {
    call->error = std::current_exception();
  }
}

class Mapping {
 public:
  explicit Mapping(size_t bytes) : bytes_(bytes) {
    base_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                 -1, 0);
    if (base_ == MAP_FAILED) throw std::bad_alloc();
  }
  ~Mapping() { munmap(base_, bytes_); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  char* base() const { return static_cast<char*>(base_); }

 private:
  void* base_;
  size_t bytes_;
};

}  // namespace

void run_on_own_stack(size_t bytes, const std::function<void()>& body) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Whole pages, plus one guard page below them.
  const size_t mapped = (bytes + page - 1) / page * page + page;
  Mapping stack(mapped);
  if (mprotect(stack.base(), page, PROT_NONE) != 0) throw std::bad_alloc();
  StackCall call;
  call.body = &body;
  if (getcontext(&call.callee) != 0) throw std::bad_alloc();
  call.callee.uc_stack.ss_sp = stack.base() + page;
  call.callee.uc_stack.ss_size = mapped - page;
  call.callee.uc_link = &call.caller;
  makecontext(&call.callee, trampoline, 0);
  StackCall* outer = t_call;
  t_call = &call;
  const int switched = swapcontext(&call.caller, &call.callee);
  t_call = outer;
  if (switched != 0) throw std::bad_alloc();
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace velmora

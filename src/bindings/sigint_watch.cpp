// Ctrl-C for work that runs without the interpreter lock. The interpreter's own
// SIGINT handler only marks the signal for the eval loop, which such a thread
// cannot consult; a C-level handler chained in front of it also notes the
// signal for the budget polls, and the boundary then lets the interpreter's
// handler raise (KeyboardInterrupt).
#include <signal.h>

#include "bindings/py.hpp"

namespace quorvane::py {

namespace {

// The handler ours forwards to. Written only while ours is not installed (with
// the interpreter lock held), so the handler never sees it change.
struct sigaction g_forward {};

void on_sigint(int sig, siginfo_t* info, void* context) {
  note_interrupt();
  if (g_forward.sa_flags & SA_SIGINFO) {
    g_forward.sa_sigaction(sig, info, context);
  } else if (g_forward.sa_handler != SIG_DFL && g_forward.sa_handler != SIG_IGN) {
    g_forward.sa_handler(sig);
  }
}

bool is_ours(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == &on_sigint; }

// The interpreter runs signal handlers in its main thread only. Asked under the
// lock, which serialises the first lookup.
bool on_main_thread() {
  static unsigned long main_ident = 0;
  if (main_ident == 0) {
    Ref threading = Ref::steal(PyImport_ImportModule("threading"));
    Ref main = threading ? Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : Ref();
    Ref ident = main ? Ref::steal(PyObject_GetAttrString(main.get(), "ident")) : Ref();
    const unsigned long value = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
    if (PyErr_Occurred()) PyErr_Clear();
    if (value == 0 || value == static_cast<unsigned long>(-1)) return false;
    main_ident = value;
  }
  return PyThread_get_thread_ident() == main_ident;
}

}  // namespace

bool watch_sigint_here() {
  if (!on_main_thread()) return false;
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0) return false;
  if (!is_ours(current)) {
    // A default or ignored SIGINT is left as it is: no handler would raise.
    if (!(current.sa_flags & SA_SIGINFO) && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN))
      return false;
    g_forward = current;
    struct sigaction ours = current;
    ours.sa_flags |= SA_SIGINFO;
    ours.sa_sigaction = &on_sigint;
    if (sigaction(SIGINT, &ours, nullptr) != 0) return false;
  }
  clear_interrupt();  // one noted earlier is the interpreter's to handle: its own mark stays set
  return true;
}

}  // namespace quorvane::py

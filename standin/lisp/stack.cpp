// Threads with a big stack (see stack.h).
#include "standin/lisp/stack.h"

#include <pthread.h>

#include <memory>

#include "standin/lisp/eval.h"

namespace lisp {
namespace {

void *trampoline(void *arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(arg));
  (*fn)();
  return nullptr;
}

bool start(std::function<void()> fn, bool detach, pthread_t *thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kStackBytes);
  if (detach) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto *arg = new std::function<void()>(std::move(fn));
  int rc = pthread_create(thread, &attr, trampoline, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) delete arg;
  return rc == 0;
}

}  // namespace

void run_on_big_stack(const std::function<void()> &fn) {
  pthread_t thread;
  if (!start(fn, false, &thread)) {
    fn();
    return;
  }
  pthread_join(thread, nullptr);
}

bool start_big_stack_thread(std::function<void()> fn) {
  pthread_t thread;
  return start(std::move(fn), true, &thread);
}

}  // namespace lisp

// Threads with a stack big enough for the evaluator's deepest recursion (kStackBytes), on
// Linux and in the Windows build (POSIX threads in both).
#ifndef QV_STANDIN_LISP_STACK_H
#define QV_STANDIN_LISP_STACK_H

#include <functional>

namespace lisp {

// Runs fn on a new thread with a big stack and waits for it to end. Runs it on the calling
// thread when no thread can be started.
void run_on_big_stack(const std::function<void()> &fn);

// Starts fn on a new, detached thread with a big stack; false when it cannot be started.
bool start_big_stack_thread(std::function<void()> fn);

}  // namespace lisp

#endif  // QV_STANDIN_LISP_STACK_H

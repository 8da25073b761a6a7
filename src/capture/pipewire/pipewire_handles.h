// PipeWire objects as owned values, and the library's one-time set-up.
#pragma once

#include <pipewire/pipewire.h>

#include <memory>

namespace cap {

// pw_init may run more than once but must precede every other call.
void EnsurePipeWire();

struct PwDeleter {
  void operator()(pw_thread_loop* p) const { pw_thread_loop_destroy(p); }
  void operator()(pw_main_loop* p) const { pw_main_loop_destroy(p); }
  void operator()(pw_context* p) const { pw_context_destroy(p); }
  void operator()(pw_core* p) const { pw_core_disconnect(p); }
  void operator()(pw_stream* p) const { pw_stream_destroy(p); }
  void operator()(pw_proxy* p) const { pw_proxy_destroy(p); }
};
template <class T>
using PwPtr = std::unique_ptr<T, PwDeleter>;

// Removes a listener from its object's hook list when it goes, so a
// callback never reaches an object that is already destroyed.
class PwHook {
 public:
  PwHook() { spa_zero(hook_); }
  PwHook(const PwHook&) = delete;
  PwHook& operator=(const PwHook&) = delete;
  ~PwHook() { Reset(); }
  spa_hook* get() { return &hook_; }
  void Reset() {
    if (hook_.link.next) spa_hook_remove(&hook_);
    spa_zero(hook_);
  }

 private:
  spa_hook hook_;
};

}  // namespace cap

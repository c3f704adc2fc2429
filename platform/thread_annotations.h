// What guards shared state, in a form clang's -Wthread-safety checks: a mutex that is a
// capability, a scoped lock, and the attributes that name a member's guard. Other compilers
// see plain code.
//
// Mutex and MutexLock behave like std::mutex and std::unique_lock; waits on a condition
// variable go through MutexLock::native().
#pragma once

#include <mutex>

#if defined(__clang__)
#define GW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define GW_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) GW_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY GW_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) GW_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) GW_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) GW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) GW_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) GW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) GW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS GW_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace gw {

class CAPABILITY("mutex") Mutex {
  public:
    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }
    std::mutex& native() { return mutex_; }

  private:
    std::mutex mutex_;
};

// Holds the mutex for its lifetime.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.native()) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // For std::condition_variable waits, which give the mutex back before they return.
    std::unique_lock<std::mutex>& native() { return lock_; }

  private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace gw

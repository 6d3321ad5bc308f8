// Threads and mutexes of the networking layer.
//
// Results follow the POSIX error numbers of the original platform, written as
// literals: EDEADLK is 35 on Linux, but the engine reports 36 as it always did.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int32_t THREAD_OK = 0;
constexpr int32_t THREAD_NOT_OWNER = 1;      // EPERM
constexpr int32_t THREAD_NO_MEMORY = 12;     // ENOMEM
constexpr int32_t THREAD_INVALID = 22;       // EINVAL
constexpr int32_t THREAD_DEADLOCK = 36;      // EDEADLK as the engine reports it

// Non-recursive. The owner is compared before locking, because a second
// lock of a std::mutex by its holder would deadlock, where the original's
// critical section returned at once.
struct Mutex {
  std::mutex section;
  std::atomic<uint32_t> owner{0};  // current_thread_id of the holder, 0 = free
};

// 0, 22 for a null address, 12 when no memory is left (handle untouched).
int32_t mutex_init(Mutex** handle);
// 0; 36 when the caller holds it already (it still holds it once, so one
// unlock frees it); 22 for a null address or handle.
int32_t mutex_lock(Mutex** handle);
// 0; 1 when the caller does not hold it (nothing changes); 22 for null.
int32_t mutex_unlock(Mutex** handle);
// Frees the mutex and sets the handle to null; 0, or 22 for null. The caller
// makes sure no thread uses it.
int32_t mutex_destroy(Mutex** handle);

// A small number naming the calling thread for its whole life, never 0.
uint32_t current_thread_id();

using ThreadFunction = int32_t (*)(void* arg);

// Most threads kept for a join at once; thread_create gives -1 beyond it.
constexpr int32_t THREAD_REGISTRY_CAPACITY = 256;

// Starts fn(arg) on a new thread. keep_handle: an id of at least 1 for
// thread_join; otherwise 0 and the thread runs detached. -1 on failure.
// Ids are not reused while the process runs (they count up).
int32_t thread_create(ThreadFunction fn, void* arg, bool keep_handle);
// Waits without limit for a kept thread to end, stores fn's result when
// exit_code is given and forgets the id; 0, or 22 for an unknown id or a
// thread joining itself.
int32_t thread_join(int32_t thread, int32_t* exit_code);
// Gives up the rest of the time slice.
void thread_yield();
// Suspends the calling thread; a negative time does not wait.
void thread_sleep(int32_t ms);

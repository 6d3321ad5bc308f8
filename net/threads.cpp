/*
 * Starts threads, either detached or kept in a process-wide registry for a later join, and wraps
 * std::mutex in a Mutex that records its holder. Each new thread gets a heap ThreadStart, which
 * thread_trampoline unpacks and frees before running fn. For a kept thread, the ThreadStart also
 * points at the KeptThread's exit_code, which thread_join reads once the join is done. The
 * registry lock guards the kept list and the id counter. Mutex holders are recorded by
 * current_thread_id numbers.
 */
#include "net/threads.h"

#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

// A kept thread: joined and forgotten by thread_join.
struct KeptThread {
  int32_t id = 0;
  std::thread thread;
  int32_t exit_code = 0;  // written by the thread before it ends
};

struct ThreadRegistry {
  std::mutex lock;
  // Each KeptThread is held by pointer, so its exit_code keeps its address when the vector grows;
  // the running thread writes through that address.
  std::vector<std::unique_ptr<KeptThread>> kept;
  int32_t last_id = 0;
};

// Never destroyed: a kept thread that nobody joined must not meet the
// std::thread destructor at exit.
ThreadRegistry& registry() {
  static ThreadRegistry* all = new ThreadRegistry();
  return *all;
}

// What a new thread is handed: freed by the thread before it calls fn.
struct ThreadStart {
  ThreadFunction fn;
  void* arg;
  int32_t* exit_code;  // null for a detached thread
};

void thread_trampoline(ThreadStart* start) {
  ThreadFunction fn = start->fn;
  void* arg = start->arg;
  int32_t* exit_code = start->exit_code;
  // Freed before fn runs, so a thread that never returns does not hold on to it.
  delete start;
  int32_t result = fn(arg);
  // thread_join reads this only after join(), which orders the write before the read.
  if (exit_code != nullptr) *exit_code = result;
}

std::atomic<uint32_t> next_thread_number{1};

int32_t next_free_id(ThreadRegistry& r) {
  for (;;) {
    // Counts up from the last id and wraps from INT32_MAX to 1. Any id still held by a kept thread
    // is skipped, so live ids stay distinct.
    r.last_id = r.last_id == INT32_MAX ? 1 : r.last_id + 1;
    bool taken = false;
    for (const auto& k : r.kept) taken = taken || k->id == r.last_id;
    if (!taken) return r.last_id;
  }
}

}  // namespace

uint32_t current_thread_id() {
  thread_local uint32_t id = 0;
  // The first call on each thread takes the next number from the counter, which starts at 1.
  if (id == 0) id = next_thread_number.fetch_add(1);
  return id;
}

int32_t mutex_init(Mutex** handle) {
  if (handle == nullptr) return THREAD_INVALID;
  Mutex* m = new (std::nothrow) Mutex();
  if (m == nullptr) return THREAD_NO_MEMORY;
  *handle = m;
  return THREAD_OK;
}

int32_t mutex_lock(Mutex** handle) {
  if (handle == nullptr || *handle == nullptr) return THREAD_INVALID;
  Mutex* m = *handle;
  uint32_t me = current_thread_id();
  // Only this thread ever stores its own id, so a stale read cannot match.
  if (m->owner.load(std::memory_order_relaxed) == me) return THREAD_DEADLOCK;
  m->section.lock();
  m->owner.store(me, std::memory_order_relaxed);
  return THREAD_OK;
}

int32_t mutex_unlock(Mutex** handle) {
  if (handle == nullptr || *handle == nullptr) return THREAD_INVALID;
  Mutex* m = *handle;
  if (m->owner.load(std::memory_order_relaxed) != current_thread_id()) return THREAD_NOT_OWNER;
  // Cleared while the section is still held, so it cannot wipe the id that the next holder stores
  // after locking.
  m->owner.store(0, std::memory_order_relaxed);
  m->section.unlock();
  return THREAD_OK;
}

int32_t mutex_destroy(Mutex** handle) {
  if (handle == nullptr || *handle == nullptr) return THREAD_INVALID;
  delete *handle;
  *handle = nullptr;
  return THREAD_OK;
}

int32_t thread_create(ThreadFunction fn, void* arg, bool keep_handle) {
  if (fn == nullptr) return -1;
  ThreadStart* start = new (std::nothrow) ThreadStart{fn, arg, nullptr};
  if (start == nullptr) return -1;
  if (!keep_handle) {
    try {
      std::thread(thread_trampoline, start).detach();
    } catch (const std::system_error&) {
      delete start;
      return -1;
    }
    return 0;
  }
  ThreadRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.kept.size() >= static_cast<size_t>(THREAD_REGISTRY_CAPACITY)) {
    delete start;
    return -1;
  }
  auto kept = std::make_unique<KeptThread>();
  // Set before the thread starts, because the trampoline copies this pointer at once.
  start->exit_code = &kept->exit_code;
  try {
    kept->thread = std::thread(thread_trampoline, start);
  } catch (const std::system_error&) {
    delete start;
    return -1;
  }
  // Chosen under the registry lock and only after the thread exists, so a failed start uses no id.
  kept->id = next_free_id(r);
  int32_t id = kept->id;
  r.kept.push_back(std::move(kept));
  return id;
}

int32_t thread_join(int32_t thread, int32_t* exit_code) {
  std::unique_ptr<KeptThread> kept;
  {
    ThreadRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.kept.begin(); it != r.kept.end(); ++it) {
      if ((*it)->id != thread) continue;
      // Refused because a std::thread cannot join itself; the entry stays registered.
      if ((*it)->thread.get_id() == std::this_thread::get_id()) return THREAD_INVALID;
      kept = std::move(*it);
      r.kept.erase(it);
      break;
    }
  }
  // Joined outside the lock, so other creates and joins can go on while this one waits.
  if (!kept) return THREAD_INVALID;
  kept->thread.join();
  if (exit_code != nullptr) *exit_code = kept->exit_code;
  return THREAD_OK;
}

void thread_yield() { std::this_thread::yield(); }

void thread_sleep(int32_t ms) { platform::sleep_ms(ms < 0 ? 0u : static_cast<uint32_t>(ms)); }

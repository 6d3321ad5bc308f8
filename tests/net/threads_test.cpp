/*
 * Checks the mutex and thread wrappers. mutex_init allocates a handle into a Mutex*, and
 * mutex_destroy frees it and nulls the pointer. Lock and unlock report deadlock when the holder
 * locks again, not-owner when a thread that does not hold the mutex unlocks, and invalid for a
 * null pointer or a null handle. thread_create gives 0 for a detached thread and a positive,
 * rising id for a joinable one. thread_join hands back the function's result once and rejects the
 * id after that, and a thread joining itself is rejected without using up its id.
 */
#include "net/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net_test_support.h"

namespace {

TEST(Mutex, SecondLockByTheHolderGives36AndOneUnlockLetsAnotherThreadIn) {
  Mutex* m = nullptr;
  ASSERT_EQ(mutex_init(&m), THREAD_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mutex_lock(&m), THREAD_OK);
  // A second lock by the holder reports a deadlock instead of blocking, and the mutex stays held
  // only once.
  EXPECT_EQ(mutex_lock(&m), THREAD_DEADLOCK);

  std::atomic<bool> other_in{false};
  std::thread other([&] {
    EXPECT_EQ(mutex_lock(&m), THREAD_OK);
    other_in.store(true);
    EXPECT_EQ(mutex_unlock(&m), THREAD_OK);
  });
  // 50 ms gives the other thread time to try the lock, and it must still be shut out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(other_in.load());
  EXPECT_EQ(mutex_unlock(&m), THREAD_OK);
  other.join();
  EXPECT_TRUE(other_in.load());
  EXPECT_EQ(mutex_destroy(&m), THREAD_OK);
  // Destroy also nulls the caller's handle.
  EXPECT_EQ(m, nullptr);
}

TEST(Mutex, UnlockByANonHolderGives1AndTheHolderKeepsIt) {
  Mutex* m = nullptr;
  ASSERT_EQ(mutex_init(&m), THREAD_OK);
  EXPECT_EQ(mutex_unlock(&m), THREAD_NOT_OWNER);  // nobody holds it
  ASSERT_EQ(mutex_lock(&m), THREAD_OK);
  std::thread stranger([&] { EXPECT_EQ(mutex_unlock(&m), THREAD_NOT_OWNER); });
  stranger.join();
  // Still held: a second lock by the holder still reports the deadlock.
  EXPECT_EQ(mutex_lock(&m), THREAD_DEADLOCK);
  EXPECT_EQ(mutex_unlock(&m), THREAD_OK);
  // After the one unlock nothing holds the mutex, so a further unlock is refused.
  EXPECT_EQ(mutex_unlock(&m), THREAD_NOT_OWNER);
  mutex_destroy(&m);
}

TEST(Mutex, NullAddressOrHandleGives22Everywhere) {
  Mutex* none = nullptr;
  EXPECT_EQ(mutex_init(nullptr), THREAD_INVALID);
  // A null pointer to a handle and a pointer to a null handle are both refused.
  for (Mutex** handle : {static_cast<Mutex**>(nullptr), &none}) {
    EXPECT_EQ(mutex_lock(handle), THREAD_INVALID);
    EXPECT_EQ(mutex_unlock(handle), THREAD_INVALID);
    EXPECT_EQ(mutex_destroy(handle), THREAD_INVALID);
  }
}

TEST(Mutex, GuardsACounterAcrossThreads) {
  Mutex* m = nullptr;
  ASSERT_EQ(mutex_init(&m), THREAD_OK);
  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(mutex_lock(&m), THREAD_OK);
        ++counter;
        ASSERT_EQ(mutex_unlock(&m), THREAD_OK);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 10000 increments make 40000 only if no increment is lost.
  EXPECT_EQ(counter, 40000);
  mutex_destroy(&m);
}

std::atomic<int32_t> detached_runs{0};

int32_t count_run(void* arg) {
  detached_runs.fetch_add(*static_cast<int32_t*>(arg));
  return 0;
}

int32_t answer(void* arg) { return *static_cast<int32_t*>(arg) + 1; }

TEST(Threads, DetachedThreadGives0AndStillRunsFn) {
  static int32_t step = 3;
  detached_runs.store(0);
  // A detached thread gives 0 rather than an id.
  EXPECT_EQ(thread_create(count_run, &step, false), 0);
  EXPECT_TRUE(net_test::eventually([] { return detached_runs.load() == 3; }));
}

TEST(Threads, JoinYieldsTheResultAndForgetsTheId) {
  int32_t input = 41;
  int32_t id = thread_create(answer, &input, true);
  ASSERT_GE(id, 1);
  int32_t code = -1;
  EXPECT_EQ(thread_join(id, &code), THREAD_OK);
  EXPECT_EQ(code, 42);
  // A joined id is forgotten, so joining it again is refused.
  EXPECT_EQ(thread_join(id, &code), THREAD_INVALID);
  EXPECT_EQ(thread_join(0, nullptr), THREAD_INVALID);
  EXPECT_EQ(thread_join(-1, nullptr), THREAD_INVALID);
  // Ids count up: the next thread never gets a joined thread's id.
  int32_t next = thread_create(answer, &input, true);
  EXPECT_GT(next, id);
  EXPECT_EQ(thread_join(next, nullptr), THREAD_OK);
}

std::atomic<int32_t> self_join_result{-1};
std::atomic<int32_t> self_id{0};

// Spins until the main thread publishes the id, which is known only once thread_create has
// returned.
int32_t join_self(void*) {
  while (self_id.load() == 0) thread_yield();
  self_join_result.store(thread_join(self_id.load(), nullptr));
  return 7;
}

TEST(Threads, AThreadJoiningItselfGets22AndCanStillBeJoined) {
  self_join_result.store(-1);
  self_id.store(0);
  int32_t id = thread_create(join_self, nullptr, true);
  ASSERT_GE(id, 1);
  self_id.store(id);
  ASSERT_TRUE(net_test::eventually([] { return self_join_result.load() != -1; }));
  int32_t code = 0;
  EXPECT_EQ(thread_join(id, &code), THREAD_OK);
  // The self-join was refused and did not use up the id: the main thread's join still gets 7.
  EXPECT_EQ(self_join_result.load(), THREAD_INVALID);
  EXPECT_EQ(code, 7);
}

TEST(Threads, SleepWaitsAndANegativeTimeDoesNot) {
  auto start = std::chrono::steady_clock::now();
  // A negative time returns at once instead of sleeping.
  thread_sleep(-5);
  thread_yield();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  thread_sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace

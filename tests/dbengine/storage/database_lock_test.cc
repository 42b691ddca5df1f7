// The database object's lock: one thread may take it again while it holds it, and
// another thread gets it only once the holder has given it back as often as it took it.
#include "dbengine/storage/database_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace hdb {
namespace {

TEST(DatabaseLock, TakenAgainByItsHolderAndHeldUntilGivenBackAsOften) {
  THDBDatabaseLock lock;
  lock.lock();
  ASSERT_TRUE(lock.try_lock()) << "the holder takes it again";
  lock.lock();
  auto otherGets = [&] {
    bool got = false;
    std::thread([&] {
      got = lock.try_lock();
      if (got) lock.unlock();
    }).join();
    return got;
  };
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(otherGets()) << "still held once";
  lock.unlock();
  EXPECT_TRUE(otherGets());
}

TEST(DatabaseLock, ThreadsTakingItInTurnNeverOverlap) {
  THDBDatabaseLock lock;
  std::atomic<int> inside{0};
  int overlaps = 0, total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard<THDBDatabaseLock> outer(lock);
        std::lock_guard<THDBDatabaseLock> inner(lock);
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++total;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(total, 80000) << "a count kept under the lock loses nothing";
}

}  // namespace
}  // namespace hdb

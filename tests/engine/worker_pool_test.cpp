#include "engine/worker_pool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sc {
namespace {

TEST(EngineWorkers, SettingThenEnvironmentThenOneperCpu) {
    const unsigned cpus = OnlineCpuCount();
    ASSERT_GE(cpus, 1u);
    const struct {
        unsigned set;
        const char* environment;  // nullptr: unset
        unsigned expected;
    } cases[] = {
        {kWorkersFromEnvironment, nullptr, cpus},
        {kWorkersFromEnvironment, "3", 3},
        {kWorkersFromEnvironment, "1", 1},
        {kWorkersFromEnvironment, "0", cpus},
        {kWorkersFromEnvironment, "", cpus},
        {kWorkersFromEnvironment, "two", cpus},
        {kWorkersFromEnvironment, "-2", cpus},
        {kWorkersFromEnvironment, "99999999999999999999", kMaxEngineWorkers},
        {5, "3", 5},  // the setting wins over the environment
        {0, "3", cpus},
        {1, nullptr, 1},
        {1000, nullptr, kMaxEngineWorkers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.set << " / " << (c.environment ? c.environment : "-"));
        if (c.environment != nullptr) {
            ::setenv("SC_WORKERS", c.environment, 1);
        } else {
            ::unsetenv("SC_WORKERS");
        }
        SetEngineWorkers(c.set);
        EXPECT_EQ(EngineWorkers(), c.expected);
    }
    SetEngineWorkers(kWorkersFromEnvironment);
    ::unsetenv("SC_WORKERS");
}

// Records which threads ran it; can be held back until released.
class TestJob final : public WorkerJob {
  public:
    void Run(BzipMemory&) noexcept override {
        runs.fetch_add(1);
        thread = std::this_thread::get_id();
        while (hold.load()) std::this_thread::yield();
    }
    std::atomic<int> runs{0};
    std::atomic<bool> hold{false};
    std::thread::id thread;
};

TEST(WorkerPool, RunsEveryJobOnceOnAtMostItsThreads) {
    WorkerPool pool(3);
    std::vector<std::unique_ptr<TestJob>> jobs;
    for (int i = 0; i < 40; ++i) jobs.push_back(std::make_unique<TestJob>());
    for (auto& job : jobs) pool.Submit(*job);
    std::set<std::thread::id> threads;
    for (auto& job : jobs) {
        pool.Wait(*job);
        EXPECT_TRUE(pool.IsDone(*job));
        EXPECT_EQ(job->runs.load(), 1);
        threads.insert(job->thread);
    }
    EXPECT_LE(pool.started(), 3u);
    EXPECT_LE(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // A job runs again when submitted again.
    pool.Submit(*jobs[0]);
    pool.Wait(*jobs[0]);
    EXPECT_EQ(jobs[0]->runs.load(), 2);
}

TEST(WorkerPool, WithdrawnJobsThatHaveNotStartedNeverRun) {
    WorkerPool pool(1);
    TestJob busy, queued;
    busy.hold = true;
    pool.Submit(busy);
    while (busy.runs.load() == 0) std::this_thread::yield();
    pool.Submit(queued);
    pool.Withdraw(queued);  // still queued behind the busy one
    EXPECT_FALSE(pool.IsDone(queued));
    // Withdrawing a running job waits for it.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        busy.hold = false;
    });
    pool.Withdraw(busy);
    EXPECT_EQ(busy.runs.load(), 1);
    release.join();
    EXPECT_EQ(queued.runs.load(), 0);
}

TEST(WorkerPool, DestroyingThePoolDropsQueuedJobsAndWaitsForRunningOnes) {
    TestJob busy, queued;
    std::thread release;
    {
        WorkerPool pool(1);
        busy.hold = true;
        pool.Submit(busy);
        while (busy.runs.load() == 0) std::this_thread::yield();
        pool.Submit(queued);
        release = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            busy.hold = false;
        });
    }
    EXPECT_FALSE(busy.hold.load());  // the pool waited for it
    EXPECT_EQ(queued.runs.load(), 0);
    release.join();
}

}  // namespace
}  // namespace sc

#include "engine/pipeline/worker_pool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <span>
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

// Batches with jobs of its own group; records every batch it leads.
class GroupJob final : public WorkerJob {
  public:
    explicit GroupJob(int group) : group(group) {}
    void Run(BzipMemory&) noexcept override { runs.fetch_add(1); }
    bool BatchesWith(const WorkerJob& other) const noexcept override {
        const auto* job = dynamic_cast<const GroupJob*>(&other);
        return job != nullptr && job->group == group;
    }
    void RunBatch(std::span<WorkerJob* const> more, BzipMemory& memory) noexcept override {
        ledBatch = 1 + static_cast<int>(more.size());
        Run(memory);
        for (WorkerJob* job : more) {
            static_cast<GroupJob*>(job)->leader = this;
            job->Run(memory);
        }
    }
    const int group;
    std::atomic<int> runs{0};
    int ledBatch = 0;
    GroupJob* leader = nullptr;
};

// One worker held up while jobs queue: it then takes runs of the same group from the front of
// the queue, at most the pool's batch size, and never a job of another kind or group.
TEST(WorkerPool, WorkerTakesQueuedJobsOfOneGroupAsABatch) {
    for (unsigned batch : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "batch size " << batch);
        WorkerPool pool(1, batch);
        TestJob busy;
        busy.hold = true;
        pool.Submit(busy);
        while (busy.runs.load() == 0) std::this_thread::yield();
        const int groups[] = {1, 1, 1, 1, 2, 1, 1};
        std::vector<std::unique_ptr<GroupJob>> jobs;
        for (int group : groups) jobs.push_back(std::make_unique<GroupJob>(group));
        TestJob other;
        for (auto& job : jobs) pool.Submit(*job);
        pool.Submit(other);
        pool.Withdraw(*jobs[6]);  // still queued: never runs, whatever batch it would have joined
        busy.hold = false;
        for (std::size_t i = 0; i < 6; ++i) pool.Wait(*jobs[i]);
        pool.Wait(other);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_TRUE(pool.IsDone(*jobs[i]));
            EXPECT_EQ(jobs[i]->runs.load(), 1) << "job " << i;
        }
        EXPECT_EQ(jobs[6]->runs.load(), 0);
        EXPECT_EQ(other.runs.load(), 1);
        if (batch == 1) {
            for (auto& job : jobs) {
                EXPECT_EQ(job->ledBatch, 0);
                EXPECT_EQ(job->leader, nullptr);
            }
        } else {
            // 1 1 1 | 1 | 2 | 1 : the group-2 job ends the second run; the last runs alone.
            EXPECT_EQ(jobs[0]->ledBatch, 3);
            EXPECT_EQ(jobs[1]->leader, jobs[0].get());
            EXPECT_EQ(jobs[2]->leader, jobs[0].get());
            EXPECT_EQ(jobs[3]->ledBatch, 0);
            EXPECT_EQ(jobs[3]->leader, nullptr);
            EXPECT_EQ(jobs[4]->ledBatch, 0);
            EXPECT_EQ(jobs[5]->ledBatch, 0);
            EXPECT_EQ(jobs[5]->leader, nullptr);
        }
    }
}

// Jobs submitted together reach an idle worker together: one batch, not the first job alone.
TEST(WorkerPool, JobsSubmittedTogetherRunAsOneBatch) {
    WorkerPool pool(2, 4);
    TestJob warmup;
    pool.Submit(warmup);
    pool.Wait(warmup);  // a worker now waits for work
    std::vector<std::unique_ptr<GroupJob>> jobs;
    std::vector<WorkerJob*> submitted;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(std::make_unique<GroupJob>(1));
        submitted.push_back(jobs.back().get());
    }
    pool.Submit(submitted);
    for (auto& job : jobs) pool.Wait(*job);
    for (auto& job : jobs) EXPECT_EQ(job->runs.load(), 1);
    EXPECT_EQ(jobs[0]->ledBatch, 4);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(jobs[i]->leader, jobs[0].get());
    EXPECT_EQ(jobs[4]->leader, nullptr);  // beyond the batch size
}

}  // namespace
}  // namespace sc

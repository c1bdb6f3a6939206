#pragma once
// Threads that encode and decode blocks for one archive operation, and the number of them.
//
// Only block work runs on the workers: a job reads its own buffers and shared key objects and
// writes its own results. Files, the engine observer and the error log stay with the calling
// thread. The threads are started as jobs arrive (at most the pool's size) and joined when the
// pool is destroyed at the end of the operation, so nothing runs between operations.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "engine/format/bzip_memory.h"

namespace sc {

inline constexpr unsigned kMaxEngineWorkers = 64;
// SetEngineWorkers argument that hands the choice back to the SC_WORKERS environment variable.
inline constexpr unsigned kWorkersFromEnvironment = ~0u;

// Number of worker threads for the operations that follow: 0 = one per online CPU, 1 = no
// workers (every block is made on the calling thread, the plain path), n = n workers (at most
// kMaxEngineWorkers). Until this is called, SC_WORKERS from the environment decides the same
// way (missing or not a number: one per online CPU).
void SetEngineWorkers(unsigned count) noexcept;

// The count in effect, 1 to kMaxEngineWorkers.
[[nodiscard]] unsigned EngineWorkers() noexcept;

// CPUs this process may run on (at least 1).
[[nodiscard]] unsigned OnlineCpuCount() noexcept;

// Most jobs a worker takes at once (see WorkerJob::BatchesWith).
inline constexpr unsigned kMaxWorkerBatch = 8;

// A unit of work. Run is called once per submission, on a worker (or on the submitting thread
// when no thread can be started), with that thread's bzip2 memory.
//
// A job may instead run in a batch: a worker that takes a job from the queue also takes the jobs
// queued right behind it, while the pool's batch size allows and the first job's BatchesWith
// accepts each, and runs them all with one RunBatch call on the first job. Every job of a batch
// is running until the batch has run, and done afterwards.
class WorkerJob {
  public:
    virtual void Run(BzipMemory& memory) noexcept = 0;
    // Whether `other` may run in one batch led by this job; called under the pool's lock, so it
    // must only read what was set before submission. Never, unless a job says so.
    [[nodiscard]] virtual bool BatchesWith(const WorkerJob& other) const noexcept;
    // Runs this job and `more` (jobs accepted by BatchesWith). By default one after the other.
    virtual void RunBatch(std::span<WorkerJob* const> more, BzipMemory& memory) noexcept;

  protected:
    WorkerJob() = default;
    WorkerJob(const WorkerJob&) = delete;
    WorkerJob& operator=(const WorkerJob&) = delete;
    ~WorkerJob() = default;

  private:
    friend class WorkerPool;
    enum class State { kIdle, kQueued, kRunning, kDone };
    State state_ = State::kIdle;  // guarded by the pool's mutex
};

class WorkerPool {
  public:
    // `batch` (1 to kMaxWorkerBatch) is the most jobs one worker runs at once.
    explicit WorkerPool(unsigned threads, unsigned batch = 1);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Drops queued jobs, waits for running ones and joins the threads.
    ~WorkerPool();

    // Queues a job that is not queued or running. Everything the submitting thread wrote before
    // is visible to the job, and everything the job wrote is visible after Wait or IsDone.
    void Submit(WorkerJob& job);
    // Queues several such jobs at once, in order, so that a worker may take them as one batch.
    void Submit(std::span<WorkerJob* const> jobs);
    // Whether the job has run since its submission (false for a job never submitted).
    [[nodiscard]] bool IsDone(WorkerJob& job);
    // Blocks until a submitted job has run.
    void Wait(WorkerJob& job);
    // Takes a job back: a queued job is dropped without running, a running one is waited for.
    // Afterwards no worker touches it.
    void Withdraw(WorkerJob& job);

    [[nodiscard]] unsigned started() const;

  private:
    void Work();

    const unsigned limit_;
    const unsigned batch_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;  // a job was queued, or the pool stops
    std::condition_variable done_;    // a job has run
    std::deque<WorkerJob*> queue_;
    unsigned idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    BzipMemory inlineMemory_;  // for jobs run on the submitting thread
};

}  // namespace sc

#include "engine/pipeline/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace sc {
namespace {

constexpr std::int64_t kUnset = -1;
std::atomic<std::int64_t> gWorkers{kUnset};

// 0 (one per CPU) when the text is missing or not a plain decimal number.
unsigned ParseWorkers(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    unsigned long value = 0;
    for (std::string_view digits(text); char c : digits) {
        if (c < '0' || c > '9') return 0;
        value =
            std::min<unsigned long>(value * 10 + static_cast<unsigned>(c - '0'), kMaxEngineWorkers);
    }
    return static_cast<unsigned>(value);
}

}  // namespace

void SetEngineWorkers(unsigned count) noexcept {
    gWorkers.store(count == kWorkersFromEnvironment ? kUnset : std::int64_t{count},
                   std::memory_order_relaxed);
}

unsigned EngineWorkers() noexcept {
    const std::int64_t set = gWorkers.load(std::memory_order_relaxed);
    unsigned count =
        set == kUnset ? ParseWorkers(std::getenv("SC_WORKERS")) : static_cast<unsigned>(set);
    if (count == 0) count = OnlineCpuCount();
    return std::clamp(count, 1u, kMaxEngineWorkers);
}

unsigned OnlineCpuCount() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

bool WorkerJob::BatchesWith(const WorkerJob& /*other*/) const noexcept {
    return false;
}

void WorkerJob::RunBatch(std::span<WorkerJob* const> more, BzipMemory& memory) noexcept {
    Run(memory);
    for (WorkerJob* job : more) job->Run(memory);
}

WorkerPool::WorkerPool(unsigned threads, unsigned batch)
    : limit_(std::max(1u, threads)), batch_(std::clamp(batch, 1u, kMaxWorkerBatch)) {}

WorkerPool::~WorkerPool() {
    {
        std::unique_lock lock(mutex_);
        for (WorkerJob* job : queue_) job->state_ = WorkerJob::State::kIdle;
        queue_.clear();
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Submit(WorkerJob& job) {
    WorkerJob* const jobs[] = {&job};
    Submit(jobs);
}

void WorkerPool::Submit(std::span<WorkerJob* const> jobs) {
    if (jobs.empty()) return;
    std::unique_lock lock(mutex_);
    for (WorkerJob* job : jobs) {
        job->state_ = WorkerJob::State::kQueued;
        queue_.push_back(job);
        // A new thread when every started one is busy, up to the limit.
        if (queue_.size() > idle_ && threads_.size() < limit_) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // Fewer threads than asked for; with none at all the jobs run right here.
            }
        }
    }
    if (threads_.empty()) {
        for (WorkerJob* job : jobs) {
            std::erase(queue_, job);
            job->state_ = WorkerJob::State::kRunning;
            lock.unlock();
            job->Run(inlineMemory_);
            lock.lock();
            job->state_ = WorkerJob::State::kDone;
        }
        return;
    }
    lock.unlock();
    if (jobs.size() == 1) {
        queued_.notify_one();
    } else {
        queued_.notify_all();
    }
}

bool WorkerPool::IsDone(WorkerJob& job) {
    std::lock_guard lock(mutex_);
    return job.state_ == WorkerJob::State::kDone;
}

void WorkerPool::Wait(WorkerJob& job) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] {
        return job.state_ == WorkerJob::State::kDone || job.state_ == WorkerJob::State::kIdle;
    });
}

void WorkerPool::Withdraw(WorkerJob& job) {
    std::unique_lock lock(mutex_);
    if (job.state_ == WorkerJob::State::kQueued) {
        std::erase(queue_, &job);
        job.state_ = WorkerJob::State::kIdle;
        return;
    }
    done_.wait(lock, [&] { return job.state_ != WorkerJob::State::kRunning; });
    job.state_ = WorkerJob::State::kIdle;
}

unsigned WorkerPool::started() const {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(threads_.size());
}

void WorkerPool::Work() {
    BzipMemory memory;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        WorkerJob* job = queue_.front();
        queue_.pop_front();
        job->state_ = WorkerJob::State::kRunning;
        WorkerJob* more[kMaxWorkerBatch - 1];
        std::size_t count = 0;
        while (count + 1 < batch_ && !queue_.empty() && job->BatchesWith(*queue_.front())) {
            more[count] = queue_.front();
            queue_.pop_front();
            more[count]->state_ = WorkerJob::State::kRunning;
            ++count;
        }
        lock.unlock();
        if (count == 0) {
            job->Run(memory);
        } else {
            job->RunBatch(std::span<WorkerJob* const>(more, count), memory);
        }
        lock.lock();
        job->state_ = WorkerJob::State::kDone;
        for (std::size_t i = 0; i < count; ++i) more[i]->state_ = WorkerJob::State::kDone;
        done_.notify_all();
    }
}

}  // namespace sc

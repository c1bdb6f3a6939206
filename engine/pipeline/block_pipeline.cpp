#include "engine/pipeline/block_pipeline.h"

#include <algorithm>
#include <new>

namespace sc {
namespace {

// Entries without data blocks queue steps that need no slot; past this many the calling
// thread waits for the oldest instead of queueing more.
constexpr std::size_t kStepsPerSlot = 4;

}  // namespace

void BlockSlot::Run(BzipMemory& memory) noexcept {
    output = {};
    if (encode_) {
        status = EncodeBlock(std::span<const std::uint8_t>(buffers_.input.data(), length_),
                             compress_, key_, buffers_, header, output, &memory);
    } else {
        status = DecodeBlockUnreported(
            header,
            std::span<const std::uint8_t>(buffers_.input.data(), header.block.payloadLength), key_,
            buffers_, output, failure, &memory);
    }
}

bool BlockSlot::BatchesWith(const WorkerJob& other) const noexcept {
    const auto* slot = dynamic_cast<const BlockSlot*>(&other);
    // Only stored chunks: compressing one chunk costs a hundred times its encryption, so a
    // batch of compressing jobs would only keep the other workers waiting for its last chunk.
    return slot != nullptr && encode_ && slot->encode_ && !compress_ && !slot->compress_ &&
           slot->key_ == key_;
}

void BlockSlot::RunBatch(std::span<WorkerJob* const> more, BzipMemory& memory) noexcept {
    BlockSlot* slots[kMaxWorkerBatch];
    EncodeJob jobs[kMaxWorkerBatch];
    std::size_t count = 0;
    slots[count++] = this;
    // Only encode slots under this slot's key were accepted by BatchesWith.
    for (WorkerJob* job : more) slots[count++] = static_cast<BlockSlot*>(job);
    for (std::size_t i = 0; i < count; ++i) {
        BlockSlot& slot = *slots[i];
        jobs[i] = EncodeJob{std::span<const std::uint8_t>(slot.buffers_.input.data(), slot.length_),
                            slot.compress_, &slot.buffers_};
    }
    (void)EncodeBlocks(std::span<EncodeJob>(jobs, count), key_, &memory);
    for (std::size_t i = 0; i < count; ++i) {
        BlockSlot& slot = *slots[i];
        slot.status = jobs[i].status;
        slot.output =
            jobs[i].status == DTWERR_OK ? jobs[i].payload : std::span<const std::uint8_t>{};
        if (jobs[i].status == DTWERR_OK) slot.header = jobs[i].header;
    }
}

BlockPipeline::BlockPipeline(unsigned workers, StepSink& sink)
    : sink_(sink),
      slotLimit_(kSlotsPerWorker * std::size_t{std::max(1u, workers)}),
      pool_(workers, kEncodeBatch) {
    pending_.reserve(kEncodeBatch);
}

BlockPipeline::~BlockPipeline() {
    Discard();
}

Status BlockPipeline::AcquireSlot(BlockSlot*& out) {
    out = nullptr;
    if (failure_ != DTWERR_OK) return failure_;
    if (free_.empty() && slots_.size() < slotLimit_) {
        try {
            slots_.push_back(std::make_unique<BlockSlot>());
            free_.push_back(slots_.back().get());
        } catch (const std::bad_alloc&) {
            if (slots_.empty()) return DTWERR_SC_NO_MEMORY;
            slotLimit_ = slots_.size();  // work with the slots there are
        }
    }
    while (free_.empty()) {
        bool retired = false;
        if (Status s = RetireFirst(true, retired); s != DTWERR_OK) return s;
    }
    out = free_.back();
    free_.pop_back();
    return DTWERR_OK;
}

void BlockPipeline::ReleaseSlot(BlockSlot& slot) noexcept {
    free_.push_back(&slot);
}

Status BlockPipeline::SubmitEncode(BlockSlot& slot, std::size_t entry, std::uint32_t length,
                                   bool compress, const CipherKeyObject* encrypt) {
    slot.encode_ = true;
    slot.length_ = length;
    slot.compress_ = compress;
    slot.key_ = encrypt;
    return Queue(slot, entry);
}

Status BlockPipeline::SubmitDecode(BlockSlot& slot, std::size_t entry,
                                   const DataBlockHeader& header, const CipherKeyObject* decrypt) {
    slot.encode_ = false;
    slot.header = header;
    slot.key_ = decrypt;
    return Queue(slot, entry);
}

Status BlockPipeline::Queue(BlockSlot& slot, std::size_t entry) {
    if (failure_ != DTWERR_OK) {
        ReleaseSlot(slot);
        return failure_;
    }
    steps_.push_back({StepKind::kBlock, entry, &slot});
    slot.held_ = true;
    pending_.push_back(&slot);
    if (!slot.encode_ || slot.compress_ || pending_.size() >= kEncodeBatch) Flush();
    return RetireReady();
}

void BlockPipeline::Flush() {
    for (WorkerJob* job : pending_) static_cast<BlockSlot*>(job)->held_ = false;
    pool_.Submit(pending_);
    pending_.clear();
}

Status BlockPipeline::Push(StepKind kind, std::size_t entry) {
    if (failure_ != DTWERR_OK) return failure_;
    steps_.push_back({kind, entry, nullptr});
    if (Status s = RetireReady(); s != DTWERR_OK) return s;
    while (steps_.size() > kStepsPerSlot * slotLimit_) {
        bool retired = false;
        if (Status s = RetireFirst(true, retired); s != DTWERR_OK) return s;
    }
    return DTWERR_OK;
}

Status BlockPipeline::Drain() {
    while (failure_ == DTWERR_OK && !steps_.empty()) {
        bool retired = false;
        if (Status s = RetireFirst(true, retired); s != DTWERR_OK) return s;
    }
    return failure_;
}

Status BlockPipeline::RetireReady() {
    bool retired = true;
    while (retired && !steps_.empty()) {
        if (Status s = RetireFirst(false, retired); s != DTWERR_OK) return s;
    }
    return DTWERR_OK;
}

Status BlockPipeline::RetireFirst(bool wait, bool& retired) {
    retired = false;
    const PipelineStep step = steps_.front();
    if (step.slot != nullptr) {
        if (wait) {
            if (step.slot->held_) Flush();
            pool_.Wait(*step.slot);
        } else if (step.slot->held_ || !pool_.IsDone(*step.slot)) {
            return DTWERR_OK;
        }
    }
    steps_.pop_front();
    const Status s = sink_.Retire(step);
    if (step.slot != nullptr) ReleaseSlot(*step.slot);
    retired = true;
    if (s != DTWERR_OK) {
        failure_ = s;
        Discard();
    }
    return s;
}

void BlockPipeline::Discard() noexcept {
    for (WorkerJob* job : pending_) static_cast<BlockSlot*>(job)->held_ = false;
    pending_.clear();  // never handed to the pool: Withdraw below only resets them
    for (const PipelineStep& step : steps_) {
        if (step.slot == nullptr) continue;
        pool_.Withdraw(*step.slot);
        ReleaseSlot(*step.slot);
    }
    steps_.clear();
}

}  // namespace sc

#pragma once
// The ordered stream of one operation's blocks.
//
// The calling thread reads chunks (or payloads) into slots and hands each slot to a worker,
// which encodes (or decodes) it there. Every step of the output, a block or the start or end of
// an entry, is queued in file order and retired on the calling thread strictly in that order, by
// the operation's StepSink: it writes the block, the entry header, the extracted bytes. Memory
// is bounded by the slots: kSlotsPerWorker per worker, each with its own work buffers (about
// 1 MiB: 524288 + 540672 bytes), about 4 MiB per worker and at most 260 MiB at
// kMaxEngineWorkers, whatever the size of the archive. Several slots per worker let encode jobs
// queue up, so that a worker takes up to kEncodeBatch stored chunks at once and encrypts their
// CBC streams side by side; chunks to compress go to the workers one by one.
//
// The first step that fails to retire ends the stream: every later step is dropped unretired,
// jobs not yet started never run, and the failure is returned from then on.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "crypto/cipher.h"
#include "engine/archive_format.h"
#include "engine/format/block_codec.h"
#include "engine/pipeline/worker_pool.h"
#include "platform/status.h"

namespace sc {

inline constexpr unsigned kSlotsPerWorker = 4;
inline constexpr unsigned kEncodeBatch = 4;

// One chunk in flight: its buffers, the job's inputs and results.
class BlockSlot final : public WorkerJob {
  public:
    // Plain bytes to encode (encode) or the payload to decode (decode) go here.
    [[nodiscard]] std::uint8_t* input() noexcept { return buffers_.input.data(); }

    // Results, valid once the job has run:
    Status status = DTWERR_OK;
    DataBlockHeader header;                // encode: the block made; decode: the block read
    std::span<const std::uint8_t> output;  // encode: the payload; decode: the plain bytes
    DecodeFailure failure;                 // decode: the report a failure calls for

    void Run(BzipMemory& memory) noexcept override;
    // Encode jobs under the same key object run as one batch (EncodeBlocks).
    [[nodiscard]] bool BatchesWith(const WorkerJob& other) const noexcept override;
    void RunBatch(std::span<WorkerJob* const> more, BzipMemory& memory) noexcept override;

  private:
    friend class BlockPipeline;
    WorkBuffers buffers_;
    bool encode_ = true;
    std::uint32_t length_ = 0;  // encode: plain bytes in the input buffer
    bool compress_ = false;
    const CipherKeyObject* key_ = nullptr;
    bool held_ = false;  // queued in the pipeline but not yet handed to the pool
};

enum class StepKind { kEntryStart, kBlock, kEntryEnd };

struct PipelineStep {
    StepKind kind = StepKind::kBlock;
    std::size_t entry = 0;      // the sink's number for the entry
    BlockSlot* slot = nullptr;  // blocks only
};

class StepSink {
  public:
    // Called on the calling thread in stream order; a block's job has run. Nonzero ends the
    // stream (the sink has reported it and cleaned up).
    [[nodiscard]] virtual Status Retire(const PipelineStep& step) = 0;

  protected:
    ~StepSink() = default;
};

class BlockPipeline {
  public:
    BlockPipeline(unsigned workers, StepSink& sink);
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;
    ~BlockPipeline();

    // A free slot for the next chunk, retiring steps while every slot is in flight. 0; the
    // stream's failure; DTWERR_SC_NO_MEMORY when not even one slot can be had.
    [[nodiscard]] Status AcquireSlot(BlockSlot*& out);
    // Returns a slot taken by AcquireSlot that will not be submitted.
    void ReleaseSlot(BlockSlot& slot) noexcept;

    // Queue the block of a slot filled by the caller and start its job (a payload to decode has
    // header.block.payloadLength bytes, at most 524288). Steps whose turn has
    // come are retired on the way: 0 or the stream's failure.
    [[nodiscard]] Status SubmitEncode(BlockSlot& slot, std::size_t entry, std::uint32_t length,
                                      bool compress, const CipherKeyObject* encrypt);
    [[nodiscard]] Status SubmitDecode(BlockSlot& slot, std::size_t entry,
                                      const DataBlockHeader& header,
                                      const CipherKeyObject* decrypt);
    // Queues the start or end of an entry; retires what is ready.
    [[nodiscard]] Status Push(StepKind kind, std::size_t entry);

    // Retires every queued step (waiting for the workers): 0 or the stream's failure.
    [[nodiscard]] Status Drain();
    // Drops every queued step unretired.
    void Discard() noexcept;

    [[nodiscard]] Status failure() const noexcept { return failure_; }
    [[nodiscard]] bool empty() const noexcept { return steps_.empty(); }

  private:
    [[nodiscard]] Status Queue(BlockSlot& slot, std::size_t entry);
    // Hands the held-back jobs to the pool.
    void Flush();
    // Retires the first step; waits for its job when `wait`, else gives up (returning 0 with
    // `retired` false) when the job has not run yet.
    [[nodiscard]] Status RetireFirst(bool wait, bool& retired);
    [[nodiscard]] Status RetireReady();

    StepSink& sink_;
    std::size_t slotLimit_;
    std::vector<std::unique_ptr<BlockSlot>> slots_;
    std::vector<BlockSlot*> free_;
    std::deque<PipelineStep> steps_;
    // Encode jobs held back until a batch is full or the calling thread would wait, so that a
    // worker finds them queued together instead of taking the first one alone.
    std::vector<WorkerJob*> pending_;
    Status failure_ = DTWERR_OK;
    WorkerPool pool_;  // destroyed first: no job outlives the slots
};

}  // namespace sc

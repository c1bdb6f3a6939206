#pragma once
// Extracting entries through the block pipeline.
//
// The calling thread does what the plain extraction (ExtractOneEntry) does, in the same order:
// progress with the target path, the entry header check, the question about an existing target,
// then for every data block the reads, the progress call and the cancellation. The workers
// decode the payloads; the targets are made, written, put in place and given their date, time
// and attributes on the calling thread in entry order as the blocks come back. Entries follow
// one another without a pause.
//
// Targets are made only once the entry before has been finished (by the step that starts the
// entry, or right after everything queued has been retired when a question may be asked), so
// the files and folders on disk change as in the plain extraction. A failing entry is recorded
// in the run (its target removed) and the extraction goes on with the next one; its remaining
// blocks are read and dropped. A failure found while reading ahead is reported only after
// everything before it has been written, so reports and problems stay in file order. A failure
// found when a block's turn comes (a damaged block, a write) surfaces up to a window of blocks
// later: progress has meanwhile been reported for the blocks read after it.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "engine/engine_observer.h"
#include "engine/extract/extract_steps.h"
#include "engine/extract/extract_target.h"
#include "engine/fio.h"
#include "engine/pipeline/block_pipeline.h"
#include "platform/status.h"

namespace sc {

class PipelinedExtract final : private StepSink {
  public:
    // `progress` is the extraction's counter (its observer is also asked the questions);
    // `overwriteAll` the caller's flag; failing and skipped entries go to `run`.
    PipelinedExtract(unsigned workers, fio::File& archive, const CipherKeyObject* decrypt,
                     const ExtractFolder& folder, ProgressCounter& progress, int& overwriteAll,
                     ExtractRun& run);

    // Reads the entry of `record` and queues its blocks. 0 also when this entry or one queued
    // before failed (recorded in the run) or was skipped; DTWERR_SC_CANCELLED, or a failure of
    // the pipeline itself, ends the extraction: nothing is queued any more then.
    [[nodiscard]] Status Extract(const DirectoryRecord& record);

    // Finishes everything queued: 0 or the pipeline's failure.
    [[nodiscard]] Status Drain();

  private:
    struct Entry {
        DirectoryRecord record;
        std::string targetPath;
        std::vector<std::string> components;
        bool opened = false;  // the target was made before the entry was queued
        std::uint64_t extracted = 0;
        Status failed = DTWERR_OK;  // the entry's first failure; its later blocks are dropped
    };

    [[nodiscard]] Status Retire(const PipelineStep& step) override;
    Entry& At(std::size_t number) { return entries_[number - firstEntry_]; }
    // Records the entry's failure and removes its target.
    void EntryFailed(Entry& entry, Status status);
    // Forgets every queued entry.
    void Forget();
    // A failure found while reading the entry of `record` (queued or not): reported, recorded and
    // the entry's target removed once everything queued before it has been retired. 0 to go on
    // with the next entry, or the pipeline's failure.
    Status ReadFailure(const DirectoryRecord& record, Status status, FailureReport& report);
    // A cancellation while reading: everything queued is retired first.
    Status Cancelled(FailureReport& report);

    fio::File& archive_;
    const CipherKeyObject* decrypt_;
    const ExtractFolder& folder_;
    ProgressCounter& progress_;
    int& overwriteAll_;
    ExtractRun& run_;
    std::deque<Entry> entries_;  // queued and not yet finished
    std::size_t firstEntry_ = 0;
    ExtractFile target_;      // the target being written
    BlockPipeline pipeline_;  // last: destroyed first
};

}  // namespace sc

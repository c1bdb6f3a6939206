#pragma once
// Adding files to an archive through the block pipeline.
//
// The calling thread does what the plain add (AddFileToArchive) does, in the same order: it
// takes the source's facts, reads the source in chunks of 524288 bytes, advances and reports
// progress after each chunk and honours a cancellation the same way. The workers encode the
// chunks; the entry header block, the data blocks and the entry header fix-up are written on the
// calling thread in file order as the blocks come back. Entries follow one another without a
// pause: the next file is read while the last blocks of the one before are still being made.
//
// A failure found while reading (open, read, a cancellation without M) first retires all that
// was queued before it, so that an earlier failure still wins, and then leaves the archive as
// the plain add does. A failure found while writing (a write, the 32-bit limits) surfaces when
// its block's turn comes, up to a window of chunks later; the archive is cut back to the start
// of the failing entry exactly as the plain add cuts it, but progress has meanwhile been
// reported for the chunks read after the failing one.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive_entry.h"
#include "engine/archive_format.h"
#include "engine/engine_observer.h"
#include "engine/fio.h"
#include "engine/pipeline/block_pipeline.h"
#include "engine/update/add_steps.h"
#include "platform/status.h"

namespace sc {

class PipelinedAdd final : private StepSink {
  public:
    // `archive` has its directory cut off; `progress` is the update's counter.
    PipelinedAdd(unsigned workers, fio::File& archive, const ArchiveHeader& header,
                 const CipherKeyObject* encrypt, ProgressCounter& progress);

    // Reads `item` and queues it as entry `name`; `modified` is the update's M. Results:
    //   0     queued; the entry is complete once its steps have retired (TakeCompleted);
    //   4535  with `modified`: queued to its end with "$Cancel$" after every chunk, a
    //         cancellation is pending;
    //   other the add of failedItem() failed: this item, or one queued before it. The archive
    //         is cut back to where that entry began and nothing is queued any more; for a
    //         cancellation without M that entry is this one.
    [[nodiscard]] Status Add(const std::string& name, const ArchiveEntry& item, bool modified);

    // Retires everything queued: 0 or the failure of failedItem() (see Add).
    [[nodiscard]] Status Drain();

    // The entries written completely since the last call, in file order.
    [[nodiscard]] std::vector<std::pair<std::string, DirectoryRecord>> TakeCompleted();

    [[nodiscard]] const ArchiveEntry* failedItem() const noexcept { return failedItem_; }

  private:
    struct Entry {
        std::string name;
        const ArchiveEntry* item = nullptr;
        std::string display;
        SourceFacts facts;
        EntryHeaderBlock headerBlock{};
        // Filled as the steps retire.
        std::uint32_t offset = 0;
        std::uint64_t position = 0;  // end of the entry's blocks written so far
        std::uint64_t size = 0;      // plain bytes written
        std::uint32_t storedSize = 0;
    };

    [[nodiscard]] Status Retire(const PipelineStep& step) override;
    Entry& At(std::size_t number) { return entries_[number - firstEntry_]; }
    // The entry's add has failed: it and every later one are forgotten.
    Status Failed(std::size_t number, Status status);
    // A failure found while reading entry `number`: an earlier one found while retiring the
    // queue comes first; otherwise `report` is called, the entry cut back when its header
    // block was written, and `status` returned.
    template <typename Report>
    Status FrontFailure(std::size_t number, Status status, bool started, Report report);

    fio::File& archive_;
    const CipherKeyObject* encrypt_;
    const bool compress_;
    ProgressCounter& progress_;
    std::deque<Entry> entries_;   // queued and not yet complete
    std::size_t firstEntry_ = 0;  // number of entries_.front()
    std::vector<std::pair<std::string, DirectoryRecord>> completed_;
    const ArchiveEntry* failedItem_ = nullptr;
    BlockPipeline pipeline_;  // last: destroyed first
};

}  // namespace sc

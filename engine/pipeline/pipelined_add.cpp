#include "engine/pipeline/pipelined_add.h"

#include "engine/entry_name.h"

namespace sc {

PipelinedAdd::PipelinedAdd(unsigned workers, fio::File& archive, const ArchiveHeader& header,
                           const CipherKeyObject* encrypt, ProgressCounter& progress)
    : archive_(archive),
      encrypt_(encrypt),
      compress_(header.compression == kCompressionBzip2),
      progress_(progress),
      pipeline_(workers, *this) {}

Status PipelinedAdd::Add(const std::string& name, const ArchiveEntry& item, bool modified) {
    if (pipeline_.failure() != DTWERR_OK) return pipeline_.failure();
    const std::size_t number = firstEntry_ + entries_.size();
    {
        Entry& entry = entries_.emplace_back();
        entry.name = name;
        entry.item = &item;
        entry.display = EntryNameToUtf8(name);
        entry.facts = QuerySource(item.source.c_str());
        if (MakeEntryHeaderBlock(name, entry.facts, entry.facts.size, encrypt_,
                                 entry.headerBlock) != DTWERR_OK) {
            return FrontFailure(number, DTWERR_SC_CRYPT, false,
                                [](Entry&) { ReportEntryEncryptFailure(); });
        }
    }
    // From here on a nonzero status of the pipeline is the failure of a queued step, already
    // reported and cleaned up; the entries are gone then.
    if (Status s = pipeline_.Push(StepKind::kEntryStart, number); s != DTWERR_OK) return s;

    fio::File input;
    if (input.Open(item.source.c_str(), fio::FIO_READ, fio::FIO_DENY_NONE) != DTWERR_OK) {
        return FrontFailure(number, DTWERR_SC_OPEN, true,
                            [](Entry& e) { ReportSourceOpenFailure(e.item->source.c_str()); });
    }
    bool cancelPending = false;
    for (;;) {
        BlockSlot* slot = nullptr;
        if (Status s = pipeline_.AcquireSlot(slot); s != DTWERR_OK) {
            if (pipeline_.failure() != DTWERR_OK) return s;
            return FrontFailure(number, s, true, [](Entry&) {});
        }
        std::uint32_t got = 0;
        if (Status s = input.Read(std::span<std::uint8_t>(slot->input(), kChunkSize), &got);
            s != DTWERR_OK) {
            pipeline_.ReleaseSlot(*slot);
            return FrontFailure(number, s, true,
                                [s](Entry& e) { ReportSourceReadFailure(s, e.display); });
        }
        progress_.done += got;
        if (!progress_.Report("") && !cancelPending) {
            if (!modified) {
                pipeline_.ReleaseSlot(*slot);
                return FrontFailure(number, DTWERR_SC_CANCELLED, true, [](Entry&) {});
            }
            cancelPending = true;
        }
        if (cancelPending) (void)progress_.Report(ProgressPhase::Cancelling);
        if (Status s = pipeline_.SubmitEncode(*slot, number, got, compress_, encrypt_);
            s != DTWERR_OK) {
            return s;
        }
        if (got < kChunkSize) break;
    }
    (void)input.Close();
    if (Status s = pipeline_.Push(StepKind::kEntryEnd, number); s != DTWERR_OK) return s;
    return cancelPending ? DTWERR_SC_CANCELLED : DTWERR_OK;
}

Status PipelinedAdd::Drain() {
    return pipeline_.Drain();
}

std::vector<std::pair<std::string, DirectoryRecord>> PipelinedAdd::TakeCompleted() {
    return std::exchange(completed_, {});
}

template <typename Report>
Status PipelinedAdd::FrontFailure(std::size_t number, Status status, bool started, Report report) {
    if (Status s = pipeline_.Drain(); s != DTWERR_OK) return s;
    // Everything before this entry is complete now, and its header block (if queued) written.
    Entry& entry = At(number);
    report(entry);
    if (started) CutBack(archive_, entry.offset);
    return Failed(number, status);
}

Status PipelinedAdd::Failed(std::size_t number, Status status) {
    failedItem_ = At(number).item;
    firstEntry_ += entries_.size();
    entries_.clear();
    return status;
}

Status PipelinedAdd::Retire(const PipelineStep& step) {
    Entry& entry = At(step.entry);
    switch (step.kind) {
        case StepKind::kEntryStart: {
            const Status s =
                WriteEntryHeaderBlock(archive_, entry.headerBlock, entry.display, entry.offset);
            if (s != DTWERR_OK) return Failed(step.entry, s);
            entry.position = std::uint64_t{entry.offset} + kEntryHeaderBlockSize;
            return DTWERR_OK;
        }
        case StepKind::kBlock: {
            const BlockSlot& slot = *step.slot;
            if (slot.status != DTWERR_OK) {
                ReportEntryEncryptFailure();
                CutBack(archive_, entry.offset);
                return Failed(step.entry, DTWERR_SC_CRYPT);
            }
            entry.size += slot.header.plainLength;
            if (const Status s =
                    WriteDataBlock(archive_, slot.header, slot.output, entry.size, entry.position,
                                   entry.display, entry.item->source.c_str());
                s != DTWERR_OK) {
                CutBack(archive_, entry.offset);
                return Failed(step.entry, s);
            }
            entry.storedSize += static_cast<std::uint32_t>(slot.output.size());
            return DTWERR_OK;
        }
        case StepKind::kEntryEnd: {
            if (const Status s =
                    FixEntryHeaderBlock(archive_, entry.offset, entry.name, entry.facts, entry.size,
                                        encrypt_, entry.display);
                s != DTWERR_OK) {
                return Failed(step.entry, s);
            }
            completed_.emplace_back(entry.name, EntryRecord(entry.name, entry.facts, entry.size,
                                                            entry.storedSize, entry.offset));
            entries_.pop_front();
            ++firstEntry_;
            return DTWERR_OK;
        }
    }
    return DTWERR_OK;
}

}  // namespace sc

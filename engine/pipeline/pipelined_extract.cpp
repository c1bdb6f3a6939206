#include "engine/pipeline/pipelined_extract.h"

#include "engine/format/block_codec.h"

namespace sc {

PipelinedExtract::PipelinedExtract(unsigned workers, fio::File& archive,
                                   const CipherKeyObject* decrypt, const ExtractFolder& folder,
                                   ProgressCounter& progress, int& overwriteAll, ExtractRun& run)
    : archive_(archive),
      decrypt_(decrypt),
      folder_(folder),
      progress_(progress),
      overwriteAll_(overwriteAll),
      run_(run),
      pipeline_(workers, *this) {}

Status PipelinedExtract::Extract(const DirectoryRecord& record) {
    if (pipeline_.failure() != DTWERR_OK) return pipeline_.failure();
    FailureReport report;
    Entry entry;
    entry.record = record;
    if (const Status s = EntryTarget(folder_, record, entry.targetPath, entry.components, report);
        s != DTWERR_OK) {
        return ReadFailure(record, s, report);
    }
    if (!progress_.Report(entry.targetPath)) return Cancelled(report);
    if (const Status s = ReadEntryHeaderBlock(archive_, record, report); s != DTWERR_OK) {
        return ReadFailure(record, s, report);
    }
    // The question must see the targets of the entries before as the plain path leaves them,
    // and comes before anything of this entry is read: retire everything first.
    if (progress_.observer != nullptr && overwriteAll_ == 0) {
        if (const Status s = pipeline_.Drain(); s != DTWERR_OK) return s;
        bool skipped = false;
        const Status s = OpenTarget(folder_, entry.components, entry.targetPath, record,
                                    overwriteAll_, progress_, target_, skipped, run_);
        if (s == DTWERR_SC_CANCELLED) return s;
        if (s != DTWERR_OK) {
            run_.Problem(record, s);
            return DTWERR_OK;
        }
        if (skipped) {
            run_.Skipped(record);
            return DTWERR_OK;
        }
        entry.opened = true;
    }
    const std::size_t number = firstEntry_ + entries_.size();
    entries_.push_back(std::move(entry));
    if (const Status s = pipeline_.Push(StepKind::kEntryStart, number); s != DTWERR_OK) return s;

    std::uint64_t announced = 0;
    for (;;) {
        DataBlockHeader header;
        bool end = false;
        if (const Status s = ReadDataBlockHeader(archive_, header, end, report); s != DTWERR_OK) {
            return ReadFailure(record, s, report);
        }
        if (end) break;
        if (const Status s = CheckEntryGrowth(record, announced, header, report); s != DTWERR_OK) {
            return ReadFailure(record, s, report);
        }
        BlockSlot* slot = nullptr;
        if (const Status s = pipeline_.AcquireSlot(slot); s != DTWERR_OK) {
            if (pipeline_.failure() != DTWERR_OK) return s;
            return ReadFailure(record, s, report);
        }
        if (const Status s = ReadPayload(
                archive_, std::span<std::uint8_t>(slot->input(), header.block.payloadLength),
                report);
            s != DTWERR_OK) {
            pipeline_.ReleaseSlot(*slot);
            return ReadFailure(record, s, report);
        }
        progress_.done += header.plainLength;
        if (!progress_.Report("")) {
            pipeline_.ReleaseSlot(*slot);
            return Cancelled(report);
        }
        if (const Status s = pipeline_.SubmitDecode(*slot, number, header, decrypt_);
            s != DTWERR_OK) {
            return s;
        }
    }
    return pipeline_.Push(StepKind::kEntryEnd, number);
}

Status PipelinedExtract::Drain() {
    return pipeline_.Drain();
}

Status PipelinedExtract::ReadFailure(const DirectoryRecord& record, Status status,
                                     FailureReport& report) {
    if (const Status s = pipeline_.Drain(); s != DTWERR_OK) return s;
    // After the drain only this entry can still be queued (its start retired, its end not).
    if (!entries_.empty()) {
        // An entry that already failed at an earlier block was read on only because reading
        // runs ahead: the plain path would never have met this failure.
        Entry& entry = entries_.back();
        if (entry.failed == DTWERR_OK) {
            report.Emit();
            EntryFailed(entry, status);
        }
    } else {
        report.Emit();
        target_.Discard();
        run_.Problem(record, status);
    }
    Forget();
    return DTWERR_OK;
}

Status PipelinedExtract::Cancelled(FailureReport& report) {
    if (const Status s = pipeline_.Drain(); s != DTWERR_OK) return s;
    report.Emit();
    target_.Discard();
    Forget();
    return DTWERR_SC_CANCELLED;
}

void PipelinedExtract::EntryFailed(Entry& entry, Status status) {
    target_.Discard();
    entry.failed = status;
    run_.Problem(entry.record, status);
}

void PipelinedExtract::Forget() {
    firstEntry_ += entries_.size();
    entries_.clear();
}

Status PipelinedExtract::Retire(const PipelineStep& step) {
    Entry& entry = At(step.entry);
    switch (step.kind) {
        case StepKind::kEntryStart: {
            if (entry.opened) return DTWERR_OK;
            // No question can be asked for this entry: only the target is made.
            bool skipped = false;
            int noQuestion = 1;
            if (const Status s =
                    OpenTarget(folder_, entry.components, entry.targetPath, entry.record,
                               noQuestion, progress_, target_, skipped, run_);
                s != DTWERR_OK) {
                EntryFailed(entry, s);
            }
            return DTWERR_OK;
        }
        case StepKind::kBlock: {
            if (entry.failed != DTWERR_OK) return DTWERR_OK;
            const BlockSlot& slot = *step.slot;
            Status s = slot.status;
            if (s != DTWERR_OK) {
                ReportDecodeFailure(slot.failure);
            } else {
                s = WritePlain(target_, slot.output);
            }
            if (s != DTWERR_OK) {
                EntryFailed(entry, s);
                return DTWERR_OK;
            }
            entry.extracted += slot.output.size();
            return DTWERR_OK;
        }
        case StepKind::kEntryEnd: {
            if (entry.failed == DTWERR_OK) {
                if (const Status s = FinishTarget(target_, entry.record, entry.targetPath,
                                                  entry.extracted, DTWERR_OK, run_);
                    s != DTWERR_OK) {
                    run_.Problem(entry.record, s);
                }
            }
            entries_.pop_front();
            ++firstEntry_;
            return DTWERR_OK;
        }
    }
    return DTWERR_OK;
}

}  // namespace sc

#include "engine/pipelined_extract.h"

#include "engine/block_codec.h"

namespace sc {

PipelinedExtract::PipelinedExtract(unsigned workers, fio::File& archive,
                                   const CipherKeyObject* decrypt, const ExtractFolder& folder,
                                   ProgressCounter& progress, int& overwriteAll,
                                   QuestionCallback question)
    : archive_(archive),
      decrypt_(decrypt),
      folder_(folder),
      progress_(progress),
      overwriteAll_(overwriteAll),
      question_(question),
      pipeline_(workers, *this) {}

Status PipelinedExtract::Extract(const DirectoryRecord& record) {
    if (pipeline_.failure() != DTWERR_OK) return pipeline_.failure();
    FailureReport report;
    Entry entry;
    entry.record = record;
    if (const Status s = EntryTarget(folder_, record, entry.targetPath, entry.components, report);
        s != DTWERR_OK) {
        return FrontFailure(s, report);
    }
    if (!progress_.Report(entry.targetPath.c_str())) {
        return FrontFailure(DTWERR_SC_CANCELLED, report);
    }
    if (const Status s = ReadEntryHeaderBlock(archive_, record, report); s != DTWERR_OK) {
        return FrontFailure(s, report);
    }
    // The question must see the targets of the entries before as the plain path leaves them,
    // and comes before anything of this entry is read: retire everything first.
    if (question_ != nullptr && overwriteAll_ == 0) {
        if (const Status s = pipeline_.Drain(); s != DTWERR_OK) return s;
        bool skipped = false;
        if (const Status s = OpenTarget(folder_, entry.components, entry.targetPath, record,
                                        overwriteAll_, question_, progress_, target_, skipped);
            s != DTWERR_OK || skipped) {
            return s;
        }
        entry.opened = true;
    }
    const std::size_t number = firstEntry_ + entries_.size();
    entries_.push_back(std::move(entry));
    if (const Status s = pipeline_.Push(StepKind::kEntryStart, number); s != DTWERR_OK) return s;

    for (;;) {
        DataBlockHeader header;
        bool end = false;
        if (const Status s = ReadDataBlockHeader(archive_, header, end, report); s != DTWERR_OK) {
            return FrontFailure(s, report);
        }
        if (end) break;
        BlockSlot* slot = nullptr;
        if (const Status s = pipeline_.AcquireSlot(slot); s != DTWERR_OK) {
            if (pipeline_.failure() != DTWERR_OK) return s;
            return FrontFailure(s, report);
        }
        if (const Status s = ReadPayload(
                archive_, std::span<std::uint8_t>(slot->input(), header.block.payloadLength),
                report);
            s != DTWERR_OK) {
            pipeline_.ReleaseSlot(*slot);
            return FrontFailure(s, report);
        }
        progress_.done += header.plainLength;
        if (!progress_.Report("")) {
            pipeline_.ReleaseSlot(*slot);
            return FrontFailure(DTWERR_SC_CANCELLED, report);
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

Status PipelinedExtract::FrontFailure(Status status, FailureReport& report) {
    if (const Status s = pipeline_.Drain(); s != DTWERR_OK) return s;
    report.Emit();
    target_.Discard();
    return Failed(status);
}

Status PipelinedExtract::Failed(Status status) {
    firstEntry_ += entries_.size();
    entries_.clear();
    return status;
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
                               noQuestion, nullptr, progress_, target_, skipped);
                s != DTWERR_OK) {
                return Failed(s);
            }
            return DTWERR_OK;
        }
        case StepKind::kBlock: {
            const BlockSlot& slot = *step.slot;
            Status s = slot.status;
            if (s != DTWERR_OK) {
                ReportDecodeFailure(slot.failure);
            } else {
                s = WritePlain(target_, slot.output);
            }
            if (s != DTWERR_OK) {
                target_.Discard();
                return Failed(s);
            }
            entry.extracted += slot.output.size();
            return DTWERR_OK;
        }
        case StepKind::kEntryEnd: {
            const Status s =
                FinishTarget(target_, entry.record, entry.targetPath, entry.extracted, DTWERR_OK);
            if (s != DTWERR_OK) return Failed(s);
            entries_.pop_front();
            ++firstEntry_;
            return DTWERR_OK;
        }
    }
    return DTWERR_OK;
}

}  // namespace sc

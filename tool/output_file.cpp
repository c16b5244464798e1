#include "output_file.h"

#include "platform/ending.h"
#include "platform/file.h"

namespace quillock {

namespace {

// Finished output is handed to the disk in steps of this size while the job runs, so the sync at
// the end has little left to do.
constexpr std::uint64_t kWritebackStep = 8 << 20;

}  // namespace

OutputFile::OutputFile(const std::string& path, Access access, Temporary temporary) : place_(path) {
    failed_ = !Start(access, temporary);
    if (failed_) {
        Abandon();
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        Abandon();
    }
}

bool OutputFile::Start(Access access, Temporary temporary) {
    switch (place_.kind()) {
        case platform::TargetKind::kStream:
        case platform::TargetKind::kDevice:
            // It cannot be replaced, so it is written as it is.
            handle_ = place_.OpenAsItIs();
            durable_ = place_.AsItIsDurable();
            return handle_ != platform::kNoHandle && platform::IsWritable(handle_);
        case platform::TargetKind::kRegular:
            // The file is replaced, never written in place; but a file the caller may not write is
            // not the caller's to replace either.
            if (!place_.MayWriteTarget()) {
                return false;
            }
            [[fallthrough]];
        case platform::TargetKind::kNothing:
            replacing_ = true;
            durable_ = true;
            // An ending of the run removes a named temporary file.
            platform::AddEndingCleanUp(&platform::DropPendingTemporary);
            handle_ = place_.CreateTemporary(access, temporary);
            return handle_ != platform::kNoHandle;
        case platform::TargetKind::kFolder:
        case platform::TargetKind::kUnusable:
            break;
    }
    return false;
}

void OutputFile::Abandon() {
    failed_ = true;
    handle_ = platform::kNoHandle;
    place_.DropTemporary();
}

void OutputFile::StartWriteback() {
    if (!replacing_ || written_ - writeback_started_ < kWritebackStep) {
        return;
    }
    // The disk works on what is finished while the job goes on.
    place_.StartWriteback(writeback_started_, written_ - writeback_started_);
    writeback_started_ = written_;
}

bool OutputFile::Write(const unsigned char* data, std::size_t size) {
    if (failed_) {
        return false;
    }
    if (size != 0 && !platform::WriteAll(handle_, data, size)) {
        Abandon();
        return false;
    }
    written_ += size;
    StartWriteback();
    return true;
}

bool OutputFile::Commit() {
    if (failed_ || (durable_ && !platform::SyncFile(handle_))) {
        Abandon();
        return false;
    }
    committed_ = replacing_ ? CommitReplacement() : CommitThrough();
    failed_ = !committed_;
    return committed_;
}

bool OutputFile::CommitThrough() {
    handle_ = platform::kNoHandle;
    return place_.CloseOutput();
}

bool OutputFile::CommitReplacement() {
    // From here on the output becomes final: an ending now would end a run whose job is done with
    // a status that says otherwise.
    platform::HoldEndings();
    const platform::Naming naming = place_.NameTemporary();
    if (naming == platform::Naming::kNotNamed) {
        Abandon();
        return false;
    }
    // The name is in place; it is on disk once the folder is, and the file is whole once its close
    // has reported no late error.
    const bool synced = place_.SyncFolder();
    const bool closed = place_.CloseOutput();
    handle_ = platform::kNoHandle;
    if (synced && closed) {
        return true;
    }
    if (naming == platform::Naming::kNew) {
        place_.UnnameNew();
    }
    Abandon();
    return false;
}

}  // namespace quillock

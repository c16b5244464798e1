#include "output_file.h"

#include <optional>

#include "platform/ending.h"
#include "platform/file.h"

namespace quillock {

namespace {

// Finished output is handed to the disk in steps of this size while the job runs, so the sync at
// the end has little left to do.
constexpr std::uint64_t kWritebackStep = 8 << 20;

// How often a hidden name is drawn before the output fails: a name taken 16 times in a row means
// that something else is wrong.
constexpr int kNameAttempts = 16;

}  // namespace

OutputFile::OutputFile(const std::string& path, Access access, Temporary temporary,
                       const JobFiles& job)
    : place_(path) {
    failed_ = IsAnotherFileOf(job) || !Start(access, temporary);
    if (failed_) {
        Abandon();
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        Abandon();
    }
}

bool OutputFile::IsAnotherFileOf(const JobFiles& job) const {
    const std::optional<platform::FileIdentity> target = place_.TargetIdentity();
    if (!target) {
        return false;  // nothing there yet, or nothing that could be written
    }
    const bool written_as_it_is = place_.kind() == platform::TargetKind::kStream ||
                                  place_.kind() == platform::TargetKind::kDevice;
    return target == job.key_file || (written_as_it_is && target == job.input);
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
            // An ending of the run removes a named temporary file; what an earlier run that could
            // not remove its own left for this target goes first.
            platform::AddEndingCleanUp(&platform::DropPendingTemporary);
            place_.RemoveStaleTemporaries();
            return CreateTemporary(access, temporary);
        case platform::TargetKind::kFolder:
        case platform::TargetKind::kUnusable:
            break;
    }
    return false;
}

bool OutputFile::CreateTemporary(Access access, Temporary temporary) {
    platform::Step made = platform::Step::kUnsupported;
    if (temporary == Temporary::kUnnamed) {
        made = place_.CreateUnnamed(access);
    }
    if (made == platform::Step::kUnsupported) {
        // A hidden name that is taken (by another run's temporary, say) is drawn again.
        made = platform::Step::kTaken;
        for (int attempt = 0; attempt < kNameAttempts && made == platform::Step::kTaken;
             ++attempt) {
            made = place_.CreateHidden(platform::HiddenNameFor(place_.name()), access);
        }
    }
    handle_ = made == platform::Step::kDone ? place_.temporary() : platform::kNoHandle;
    return handle_ != platform::kNoHandle;
}

// Where nothing was when the output started, the file gets its name without replacing anything;
// a file that appeared there meanwhile is replaced, as it would have been had it been there from
// the start. Where the file system cannot tell, the naming counts as new.
OutputFile::Naming OutputFile::Name() {
    Naming naming = Naming::kReplaced;
    if (place_.kind() == platform::TargetKind::kNothing) {
        const platform::Step step = place_.NameNew();
        if (step == platform::Step::kDone || step == platform::Step::kFailed) {
            return step == platform::Step::kDone ? Naming::kNew : Naming::kNotNamed;
        }
        naming = step == platform::Step::kUnsupported ? Naming::kNew : Naming::kReplaced;
    }
    platform::Step replaced = platform::Step::kTaken;
    for (int attempt = 0; attempt < kNameAttempts && replaced == platform::Step::kTaken;
         ++attempt) {
        replaced = place_.Replace(platform::HiddenNameFor(place_.name()));
    }
    return replaced == platform::Step::kDone ? naming : Naming::kNotNamed;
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
    const std::optional<platform::FileIdentity> own = place_.TemporaryIdentity();
    const Naming naming = own ? Name() : Naming::kNotNamed;
    if (naming == Naming::kNotNamed) {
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
    // A new target's name goes again, but only while it still shows this file.
    if (naming == Naming::kNew) {
        place_.RemoveTargetIfItIs(*own);
    }
    Abandon();
    return false;
}

}  // namespace quillock

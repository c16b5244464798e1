/*
 * Plans the output path of each input file, then runs one cipher job per file, strictly in
 * sequence. The planning functions work on a plain list that the caller can check and mark with
 * skips before handing it to the batch. From there StartNext launches a job, FileEnded records its
 * outcome and calls StartNext again, until the list is exhausted or a cancel is seen. The position
 * next_ and the byte counts tie the runs to the overall progress.
 */
#include "batch.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "job.h"

namespace quillock {
namespace {

const QString kEncryptedSuffix = QStringLiteral(".enc");
const QString kDecryptedSuffix = QStringLiteral(".dec");

// The same file, as far as names tell, on either system.
QString Comparable(const QString& path) {
    // Works on the path text alone, so links are not resolved; "Dir/../A.txt" and "a.txt" in the
    // same folder compare equal.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toCaseFolded();
}

}  // namespace

QString OutputName(Direction direction, const QString& input_name) {
    if (direction == Direction::kEncrypt) {
        return input_name + kEncryptedSuffix;
    }
    // The suffix match is case-sensitive: "a.enc" gives "a", while "a.ENC" gives "a.ENC.dec" and a
    // bare ".enc" gives ".enc.dec".
    if (input_name.endsWith(kEncryptedSuffix) && input_name.size() > kEncryptedSuffix.size()) {
        return input_name.chopped(kEncryptedSuffix.size());
    }
    return input_name + kDecryptedSuffix;
}

std::vector<BatchFile> PlanBatch(Direction direction, const QStringList& inputs,
                                 const QString& folder) {
    std::vector<BatchFile> files;
    const QDir into(folder);
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        BatchFile file;
        file.input = input;
        file.output =
            QDir::toNativeSeparators(into.filePath(OutputName(direction, info.fileName())));
        file.size = info.size();
        files.push_back(std::move(file));
    }
    return files;
}

QString ClashingOutput(const std::vector<BatchFile>& files, const QString& key_file) {
    // All inputs are entered before any output is tested, so an output that would overwrite a
    // later file's input is found too.
    QStringList taken{Comparable(key_file)};
    for (const BatchFile& file : files) {
        taken << Comparable(file.input);
    }
    for (const BatchFile& file : files) {
        const QString output = Comparable(file.output);
        if (taken.contains(output)) {
            return file.output;
        }
        taken << output;
    }
    return {};
}

QStringList ExistingOutputs(const std::vector<BatchFile>& files) {
    QStringList existing;
    for (const BatchFile& file : files) {
        // exists() follows links and is false for a dangling one, hence the separate link test.
        if (QFileInfo::exists(file.output) || QFileInfo(file.output).isSymLink()) {
            existing << file.output;
        }
    }
    return existing;
}

Batch::Batch(Direction direction, std::vector<BatchFile> files, QString key_file, bool replace,
             QString tool_path)
    : direction_(direction),
      files_(std::move(files)),
      key_file_(std::move(key_file)),
      tool_path_(std::move(tool_path)),
      replace_(replace) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i].skipped) {
            to_run_.push_back(i);
            total_bytes_ += files_[i].size;
        }
    }
}

Batch::~Batch() = default;

void Batch::Start() {
    StartNext();
}

void Batch::Cancel() {
    // Set before the job is told, so that its end leads StartNext to finish instead of launching
    // another file.
    cancelled_ = true;
    if (job_) {
        job_->Cancel();
    }
}

void Batch::StartNext() {
    if (cancelled_ || next_ == to_run_.size()) {
        // From the event loop, also when nothing was run.
        QTimer::singleShot(0, this, &Batch::finished);
        return;
    }
    BatchFile& file = files_[to_run_[next_]];
    if (!replace_ && !ExistingOutputs({file}).isEmpty()) {
        file.skipped = true;
        // Skipped bytes count as done, since the total already includes them.
        done_bytes_ += file.size;
        ++next_;
        StartNext();
        return;
    }
    job_ = Job::CipherFile(direction_, file.input, file.output, key_file_, tool_path_);
    connect(job_.get(), &Job::progressed, this, &Batch::FileProgressed);
    connect(job_.get(), &Job::finished, this, &Batch::FileEnded);
    emit fileStarted(static_cast<int>(next_ + 1), static_cast<int>(to_run_.size()), file.input);
    FileProgressed(0);
    job_->Start();
}

void Batch::FileEnded(Outcome outcome) {
    // Deleted once the signal that brought us here has returned.
    Job* ended = job_.release();
    // job_ no longer owns the object; as a child it still goes with the batch if that is destroyed
    // before the deferred deletion.
    ended->setParent(this);
    ended->deleteLater();
    BatchFile& file = files_[to_run_[next_]];
    file.outcome = outcome;
    file.ran = true;
    done_bytes_ += file.size;
    ++next_;
    StartNext();
}

void Batch::FileProgressed(int percent) {
    // With only empty files, progress goes by file count, which also avoids dividing by zero.
    if (total_bytes_ <= 0) {
        emit progressed(static_cast<int>(100 * next_ / std::max<std::size_t>(to_run_.size(), 1)));
        return;
    }
    const qint64 size = next_ < to_run_.size() ? files_[to_run_[next_]].size : 0;
    // With files of 300 and 100 bytes, the second at 50 percent gives 350 of 400, reported as 87.
    const qint64 done = done_bytes_ + size * std::clamp(percent, 0, 100) / 100;
    emit progressed(static_cast<int>(done * 100 / total_bytes_));
}

}  // namespace quillock

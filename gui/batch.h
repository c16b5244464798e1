// Several files as one job: where each output goes and what it is called, which outputs are there
// already, and the runs of the console program one after another, with progress over all bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "common/direction.h"
#include "common/outcome.h"

namespace quillock {

class Job;

// The output's file name for an input named `input_name`: "<name>.enc" when encrypting; when
// decrypting the name without its final ".enc", or "<name>.dec" where there is none to drop (or
// nothing would be left).
QString OutputName(Direction direction, const QString& input_name);

// One file of the job.
struct BatchFile {
    QString input;                                // as the field holds it
    QString output;                               // in the chosen folder
    qint64 size = 0;                              // of the input when the job was planned
    bool skipped = false;                         // its output exists and is to be kept
    bool ran = false;                             // its run has ended, with `outcome`
    Outcome outcome = Outcome::kNothingToReport;  // once its run has ended
};

// Each input with its output in `folder`, in the order given.
std::vector<BatchFile> PlanBatch(Direction direction, const QStringList& inputs,
                                 const QString& folder);

// The first output that would overwrite another file of the job (an input, the key file, or an
// output named twice, names compared without regard to case); or the empty text.
QString ClashingOutput(const std::vector<BatchFile>& files, const QString& key_file);

// The outputs that exist already.
QStringList ExistingOutputs(const std::vector<BatchFile>& files);

// Runs the files not skipped one after another, each one run of the console program. A failure
// does not stop the rest; Cancel ends the running file and starts no more. Without `replace`, a
// file whose output has appeared since the job was planned is skipped too.
class Batch : public QObject {
    Q_OBJECT
  public:
    Batch(Direction direction, std::vector<BatchFile> files, QString key_file, bool replace,
          QString tool_path);
    ~Batch() override;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Starts the first file; `finished` follows once, from the event loop.
    void Start();
    void Cancel();

    Direction direction() const { return direction_; }
    const std::vector<BatchFile>& files() const { return files_; }
    bool cancelled() const { return cancelled_; }

  signals:
    // The file `number` (from 1) of `count` to run has started.
    void fileStarted(int number, int count, const QString& input);
    // The share of all bytes to run that is done, 0 to 100.
    void progressed(int percent);
    void finished();

  private:
    void StartNext();
    void FileEnded(Outcome outcome);
    void FileProgressed(int percent);

    Direction direction_;
    std::vector<BatchFile> files_;
    QString key_file_;
    QString tool_path_;
    bool replace_;
    std::vector<std::size_t> to_run_;  // indices into files_, in order
    std::size_t next_ = 0;             // into to_run_
    std::unique_ptr<Job> job_;
    qint64 total_bytes_ = 0;
    qint64 done_bytes_ = 0;
    bool cancelled_ = false;
};

}  // namespace quillock

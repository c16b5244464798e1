// One run of the console program, asynchronous: started, followed through signals, cancellable.
//
// The program runs in a session of its own (platform/child.h), with its standard streams on the
// null device. An encryption or decryption reports its progress through a pipe the window reads
// (QUILLOCK_PROGRESS_FD); a custom key's key text and IV text travel through a pipe the window
// writes (QUILLOCK_SECRETS_FD), never on the command line (common/child_protocol.h).
#pragma once

#include <memory>

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include "common/direction.h"
#include "common/outcome.h"
#include "platform/child.h"

class QProcess;

namespace quillock {

// "quillock" ("quillock.exe" on Windows) in the folder of the running program's executable.
QString DefaultToolPath();

// Wipes a text the caller holds alone (one it made, say by trimming); a text that shares its
// characters with another, such as a field's, is only let go of.
void WipeOwnCopy(QString& text);

class Job : public QObject {
    Q_OBJECT
  public:
    ~Job() override;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The routine for each command the window uses. Only makecustomkey rejects a key length, so
    // only its job ends with kKeyLengthError.
    static std::unique_ptr<Job> MakeKey(const QString& key_file_path, const QString& cipher,
                                        const QString& tool_path = DefaultToolPath());
    // `quillock makecustomkey <cipher> - - <key file>`, the key text and the IV text written as
    // two lines into the secrets pipe.
    static std::unique_ptr<Job> MakeCustomKey(const QString& key_file_path, const QString& cipher,
                                              const QString& key_text, const QString& iv_text,
                                              const QString& tool_path = DefaultToolPath());
    // `quillock encrypt` or `quillock decrypt` with the input, output and key file paths, and a
    // progress pipe.
    static std::unique_ptr<Job> CipherFile(Direction direction, const QString& input_path,
                                           const QString& output_path, const QString& key_file_path,
                                           const QString& tool_path = DefaultToolPath());

    // Starts the program. `finished` follows once, always from the event loop, never from inside
    // Start or Cancel.
    void Start();
    // Asks the program to end, so that it can clean up. A job that then ends without success ends
    // cancelled.
    void Cancel();
    bool Running() const { return running_; }

  signals:
    // The share of the input done, 0 to 100, as the program reports it.
    void progressed(int percent);
    // The outcome the program's exit status stands for: kToolNotStarted when it could not be
    // started, kCancelled after Cancel, kNothingToReport for a crash or a status the command
    // does not end with.
    void finished(quillock::Outcome outcome);

  private:
    Job(QString tool_path, QStringList arguments, bool reports_key_length);
    bool OpenChannels();
    void ReadProgress();
    void End(Outcome outcome);
    Outcome OutcomeOfExit() const;

    QString tool_path_;
    QStringList arguments_;
    bool reports_key_length_;
    std::unique_ptr<platform::ChildChannels> channels_;
    QByteArray secrets_;  // the two secrets lines, until they are in their pipe
    bool wants_progress_ = false;
    std::unique_ptr<QProcess> process_;
    QByteArray progress_text_;  // what has arrived of a line not yet complete
    bool running_ = false;
    bool cancel_requested_ = false;
};

}  // namespace quillock

Q_DECLARE_METATYPE(quillock::Outcome)

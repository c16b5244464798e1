// The window against the fake tool (fake_tool.cpp): its path, a folder to run it in and what it
// records. For the tests built with QUILLOCK_FAKE_TOOL.
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "harness.h"

namespace quillock::test {

inline const QString kFakeTool = QStringLiteral(QUILLOCK_FAKE_TOOL);

// The runs recorded by the fake tool in QUILLOCK_FAKE_LOG: one argument list per run.
inline std::vector<QStringList> ReadFakeToolLog(const QString& path) {
    QFile file(path);
    std::vector<QStringList> runs;
    if (!file.open(QIODevice::ReadOnly)) {
        return runs;
    }
    const QList<QByteArray> fields = file.readAll().split('\0');
    qsizetype at = 0;
    while (at + 1 < fields.size()) {
        const int count = fields[at++].toInt();
        QStringList run;
        for (int i = 0; i < count && at < fields.size(); ++i) {
            run << QString::fromUtf8(fields[at++]);
        }
        runs.push_back(run);
    }
    return runs;
}

// NUL-ended entries, as the fake tool writes its environment.
inline QStringList ReadNulEnded(const QString& path) {
    QFile file(path);
    QStringList entries;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& entry : file.readAll().split('\0')) {
            if (!entry.isEmpty()) {
                entries << QString::fromUtf8(entry);
            }
        }
    }
    return entries;
}

// A temporary folder for runs against the fake tool: a key file and an input that pass the
// window's checks, an empty folder "out", and the fake tool's log, named in QUILLOCK_FAKE_LOG
// while the folder lives. When it goes, every variable the fake tool reads is unset.
class FakeToolFolder {
  public:
    FakeToolFolder() {
        ready_ = dir_.isValid() && WriteBytes(KeyFile(), "key\r\niv\r\naes_256_cbc\r\n") &&
                 WriteBytes(InputFile(), "plain text") && QDir().mkdir(Path(QStringLiteral("out")));
        qputenv("QUILLOCK_FAKE_LOG", Log().toLocal8Bit());
    }
    FakeToolFolder(const FakeToolFolder&) = delete;
    FakeToolFolder& operator=(const FakeToolFolder&) = delete;
    ~FakeToolFolder() {
        for (const char* name :
             {"QUILLOCK_FAKE_LOG", "QUILLOCK_FAKE_ENV", "QUILLOCK_FAKE_SECRETS",
              "QUILLOCK_FAKE_WATCH", "QUILLOCK_FAKE_SEEN", "QUILLOCK_FAKE_SESSION",
              "QUILLOCK_FAKE_SLEEP_MS", "QUILLOCK_FAKE_PROGRESS", "QUILLOCK_FAKE_STEP_MS",
              "QUILLOCK_FAKE_WAIT", "QUILLOCK_FAKE_EXIT", "QUILLOCK_FAKE_ONLY",
              "QUILLOCK_SECRETS_FD", "QUILLOCK_PROGRESS_FD"}) {
            qunsetenv(name);
        }
    }

    // False when the folder or one of its files could not be made.
    bool ready() const { return ready_; }
    QString Root() const { return dir_.path(); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString KeyFile() const { return Path(QStringLiteral("k.key")); }
    QString InputFile() const { return Path(QStringLiteral("plain.txt")); }
    QString Log() const { return Path(QStringLiteral("tool.log")); }

    // A window that keeps its settings in the folder and runs `tool`.
    std::unique_ptr<Window> MakeWindow(const QString& tool = kFakeTool) const {
        return std::make_unique<Window>(Path(QStringLiteral("quillock_gui.ini")), tool);
    }

    // The key file and the input in the Encrypt and Decrypt panels.
    void FillFileFields(Window& w) const {
        for (FilePanel* panel : {w.state.encrypt, w.state.decrypt}) {
            panel->key_file_field()->setText(KeyFile());
            panel->input_file_field()->setText(InputFile());
        }
    }

  private:
    QTemporaryDir dir_;
    bool ready_ = false;
};

}  // namespace quillock::test

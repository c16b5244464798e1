// Test helpers for the window program: scripted dialogs and questions, a recording URL opener,
// whole files, and a whole window wired up as the program wires it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "actions.h"
#include "common/version.h"
#include "desktop.h"
#include "main_window.h"
#include "settings.h"
#include "status_line.h"

namespace quillock::test {

struct DialogRequest {
    bool save = false;
    QString title;
    QString filter;
    QString start_path;
};

// Answers each dialog with the next scripted path (an empty text is a cancel) and records what was
// asked. A dialog nobody scripted is answered with a cancel. A hook, when set, runs while the
// dialog is open.
class ScriptedFileDialogs : public FileDialogs {
  public:
    void Answer(const QString& path) { answers_.push_back(path); }
    void Cancel() { answers_.push_back(QString()); }

    QString OpenFile(const QString& title, const QString& filter,
                     const QString& start_path) override {
        return Next({false, title, filter, start_path});
    }
    QString SaveFile(const QString& title, const QString& filter,
                     const QString& start_path) override {
        return Next({true, title, filter, start_path});
    }

    std::vector<DialogRequest> requests;
    std::function<void()> while_open;

  private:
    QString Next(DialogRequest request) {
        requests.push_back(std::move(request));
        if (while_open) {
            while_open();
        }
        if (answers_.empty()) {
            return {};
        }
        QString answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::deque<QString> answers_;
};

// Answers each question with the next scripted answer (No when none is left) and records it. A
// hook, when set, runs while the question is open.
class ScriptedQuestions : public Questions {
  public:
    bool AskYesNo(const QString& question) override {
        asked.push_back(question);
        if (while_asking) {
            while_asking();
        }
        if (answers.empty()) {
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::deque<bool> answers;
    std::vector<QString> asked;
    std::function<void()> while_asking;
};

class RecordingUrlOpener : public UrlOpener {
  public:
    void Open(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

// The project's version as text.
inline QString VersionText() {
    return QString::fromLatin1(kVersion.data(), static_cast<qsizetype>(kVersion.size()));
}

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The settings as the program takes them at start-up: the default file where there is none, then
// the three folders read from it.
inline RememberedFolders StartUpSettings(const QString& path) {
    CreateDefaultSettingsFile(path);
    return LoadSettings(path);
}

// A window built and wired as the program does it: settings loaded from `settings_path`, then the
// window, then the actions, with scripted dialogs and the given console program.
struct Window {
    Window(const QString& settings_path, const QString& tool_path)
        : settings(settings_path),
          loaded(StartUpSettings(settings_path)),
          state(BuildMainWindow()) {
        actions = std::make_unique<Actions>(state, loaded, settings_path, dialogs, urls, questions,
                                            tool_path);
    }

    QString Status() const { return CurrentStatus(state); }

    // Clicks a button and waits until the job it may have started has ended. False when a job
    // still runs after 20 s.
    [[nodiscard]] bool Run(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([this] { return !actions->JobRunning(); }, 20000);
    }

    QString settings;
    RememberedFolders loaded;
    ScriptedFileDialogs dialogs;
    ScriptedQuestions questions;
    RecordingUrlOpener urls;
    MainWindowState state;
    std::unique_ptr<Actions> actions;
};

}  // namespace quillock::test

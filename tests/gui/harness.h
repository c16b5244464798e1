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
    void Answer(const QString& path) { answers_.push_back({path}); }
    // For a dialog that picks several files.
    void AnswerFiles(const QStringList& paths) { answers_.push_back(paths); }
    void Cancel() { answers_.push_back({}); }

    QString OpenFile(const QString& title, const QString& filter,
                     const QString& start_path) override {
        return First(Next({false, title, filter, start_path}));
    }
    QStringList OpenFiles(const QString& title, const QString& filter,
                          const QString& start_path) override {
        QStringList paths = Next({false, title, filter, start_path});
        paths.removeAll(QString());
        return paths;
    }
    QString SaveFile(const QString& title, const QString& filter,
                     const QString& start_path) override {
        return First(Next({true, title, filter, start_path}));
    }
    // Recorded as an open dialog with an empty filter.
    QString ChooseFolder(const QString& title, const QString& start_path) override {
        return First(Next({false, title, QString(), start_path}));
    }

    std::vector<DialogRequest> requests;
    std::function<void()> while_open;

  private:
    static QString First(const QStringList& paths) {
        return paths.isEmpty() ? QString() : paths.front();
    }
    QStringList Next(DialogRequest request) {
        requests.push_back(std::move(request));
        if (while_open) {
            while_open();
        }
        if (answers_.empty()) {
            return {};
        }
        QStringList answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::deque<QStringList> answers_;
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
    // The replace question: answered with the next scripted answer, Cancel when none is left.
    Replace AskReplace(const QString& question, const QString& details) override {
        asked.push_back(question);
        replace_details.push_back(details);
        if (replace_answers.empty()) {
            return Replace::kCancel;
        }
        const Replace answer = replace_answers.front();
        replace_answers.pop_front();
        return answer;
    }
    std::deque<bool> answers;
    std::deque<Replace> replace_answers;
    std::vector<QString> asked;
    std::vector<QString> replace_details;
    std::function<void()> while_asking;
};

class RecordingUrlOpener : public UrlOpener {
  public:
    void Open(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

// Whether `shown` is `text` as the status line may show it: whole; or with the part `path` (when
// given) shortened in its middle by one ellipsis, the rest whole; or a start of it that ends after
// a whole word, then an ellipsis. Never a word cut.
inline bool ShownWithWholeWords(const QString& text, const QString& path, const QString& shown) {
    const QChar ellipsis(0x2026);
    if (shown == text) {
        return true;
    }
    if (shown.endsWith(ellipsis) && shown.count(ellipsis) == 1) {
        const QString start = shown.chopped(1);
        if (text.startsWith(start) && text.size() > start.size() && text[start.size()] == u' ') {
            return true;
        }
    }
    const qsizetype at = path.isEmpty() ? -1 : text.lastIndexOf(path);
    if (at < 0) {
        return false;
    }
    const QString before = text.left(at);
    const QString after = text.mid(at + path.size());
    if (!shown.startsWith(before) || !shown.endsWith(after)) {
        return false;
    }
    const QString middle = shown.mid(before.size(), shown.size() - before.size() - after.size());
    const qsizetype cut = middle.indexOf(ellipsis);
    return cut >= 0 && middle.count(ellipsis) == 1 && path.startsWith(middle.left(cut)) &&
           path.endsWith(middle.mid(cut + 1)) && middle.size() < path.size();
}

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

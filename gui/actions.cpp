#include "actions.h"

#include <array>
#include <cstddef>
#include <utility>

#include <QAction>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

#include "common/text_rules.h"
#include "desktop.h"
#include "texts.h"

namespace quillock {
namespace {

bool IsRegularFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

using JobKind = Actions::JobKind;

// The two kinds of job that work on a file, and their directions.
JobKind KindOf(Direction direction) {
    return direction == Direction::kEncrypt ? Actions::kEncryption : Actions::kDecryption;
}
Direction DirectionOf(JobKind job) {
    return job == Actions::kEncryption ? Direction::kEncrypt : Direction::kDecrypt;
}

// The status text of each outcome, by kind of job. A success text is followed by the saved file's
// path; an outcome without a row, or an empty text, leaves the status line as it is.
struct StatusRow {
    Outcome outcome;
    std::array<QLatin1String, Actions::kJobKindCount> text;
};
constexpr QLatin1String kNone{};
constexpr std::array<StatusRow, 9> kStatusTable{{
    {Outcome::kSuccess,
     {texts::kKeyfileSavedAs, texts::kEncryptedFileSavedAs, texts::kDecryptedFileSavedAs}},
    {Outcome::kNoPermissionBits,
     {texts::kFileNotFoundError, texts::kFileNotFoundError, texts::kFileNotFoundError}},
    {Outcome::kCipherFailed,
     {texts::kEncryptionError, texts::kEncryptionError, texts::kDecryptionError}},
    {Outcome::kKeyFileUnusable, {texts::kKeyfileError, texts::kKeyfileError, texts::kKeyfileError}},
    {Outcome::kInvalidCipher, {texts::kCipherError, kNone, kNone}},
    {Outcome::kKeyLengthError, {texts::kKeyLengthError, kNone, kNone}},
    {Outcome::kKeyOrIvMissing, {texts::kEnterKeyAndIv, kNone, kNone}},
    {Outcome::kToolNotStarted,
     {texts::kCannotStartTool, texts::kCannotStartTool, texts::kCannotStartTool}},
    {Outcome::kCancelled,
     {kNone, texts::FileJobTextsOf(Direction::kEncrypt).cancelled,
      texts::FileJobTextsOf(Direction::kDecrypt).cancelled}},
}};

// What the status line says while a job on `file` runs.
QString RunningText(JobKind job, const QString& file) {
    const QLatin1String verb = job == Actions::kKeyGeneration
                                   ? texts::kWritingKeyFile
                                   : texts::FileJobTextsOf(DirectionOf(job)).running;
    return verb + QFileInfo(file).fileName() + texts::kEllipsis;
}

QString StatusText(JobKind job, Outcome outcome, const QString& saved_path) {
    for (const StatusRow& row : kStatusTable) {
        if (row.outcome == outcome) {
            const QString text = row.text[job];
            return outcome == Outcome::kSuccess ? text + saved_path : text;
        }
    }
    return {};
}

}  // namespace

QString TrimControls(const QString& text) {
    const auto [first, last] =
        TrimmedBounds(static_cast<std::size_t>(text.size()),
                      [&text](std::size_t i) { return text[static_cast<qsizetype>(i)].unicode(); });
    return text.mid(static_cast<qsizetype>(first), static_cast<qsizetype>(last - first));
}

Actions::ActionScope::~ActionScope() {
    actions_.busy_ = false;
    if (std::exchange(actions_.end_requested_, false)) {
        actions_.Exit();  // asks first if the action has started a job
    }
}

Actions::Actions(MainWindowState& state, RememberedFolders folders, QString settings_path,
                 FileDialogs& dialogs, UrlOpener& urls, Questions& questions, QString tool_path)
    : state_(state),
      folders_(std::move(folders)),
      settings_path_(std::move(settings_path)),
      dialogs_(dialogs),
      urls_(urls),
      questions_(questions),
      tool_path_(std::move(tool_path)) {
    KeyGeneratorPanel* key_generator = state_.key_generator;
    connect(key_generator, &KeyGeneratorPanel::generateRequested, this, &Actions::GenerateKeyFile);
    connect(key_generator, &KeyGeneratorPanel::randomModeRequested, this, &Actions::RandomMode);
    connect(key_generator, &KeyGeneratorPanel::customModeRequested, this, &Actions::CustomMode);
    ConnectFilePanel(state_.encrypt);
    ConnectFilePanel(state_.decrypt);
    connect(state_.exit_item, &QAction::triggered, this, &Actions::Exit);
    connect(state_.about_item, &QAction::triggered, this, &Actions::About);
    connect(state_.cancel_button, &QPushButton::clicked, this, &Actions::CancelJob);
    state_.main_window->SetCloseGuard([this] { return AllowClose(); });
}

Actions::~Actions() {
    state_.main_window->SetCloseGuard(nullptr);
}

void Actions::ConnectFilePanel(FilePanel* panel) {
    connect(panel, &FilePanel::browseRequested, this,
            [this, panel](FilePanel::Field field) { Browse(panel, field); });
    connect(panel, &FilePanel::runRequested, this,
            [this, panel] { CipherFile(panel->direction()); });
    panel->SetDropGuard([this] { return !busy(); });
}

void Actions::Show(const QString& text) {
    if (!text.isEmpty()) {
        ShowStatus(state_, text);
    }
}

void Actions::GenerateKeyFile() {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    const KeyRequest request = state_.key_generator->Request();
    const QString& cipher = request.cipher;
    const bool custom = request.custom;
    // Trimmed copies, wiped as soon as the job has them (the fields keep their text).
    QString key_text = TrimControls(request.key_text);
    QString iv_text = TrimControls(request.iv_text);
    const bool missing = custom && (key_text.isEmpty() || iv_text.isEmpty());
    const QString key_file_path =
        missing ? QString()
                : dialogs_.SaveFile(texts::kSaveKeyfileAs, texts::kAllFilesFilter,
                                    folders_.KeyFileFolder);
    std::unique_ptr<Job> job;
    if (!key_file_path.isEmpty()) {
        job = custom ? Job::MakeCustomKey(key_file_path, cipher, key_text, iv_text, tool_path_)
                     : Job::MakeKey(key_file_path, cipher, tool_path_);
    }
    WipeOwnCopy(key_text);
    WipeOwnCopy(iv_text);
    if (missing) {
        Show(StatusText(kKeyGeneration, Outcome::kKeyOrIvMissing, {}));
    }
    if (job) {
        StartJob(std::move(job), kKeyGeneration, key_file_path, key_file_path);
    }
}

void Actions::RandomMode() {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    state_.key_generator->SelectMode(false);
}

void Actions::CustomMode() {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    state_.key_generator->SelectMode(true);
}

void Actions::Browse(FilePanel* panel, FilePanel::Field field) {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    const bool key_file = field == FilePanel::kKeyFileField;
    const QString path = dialogs_.OpenFile(
        key_file ? QString(texts::kSelectKeyfile)
                 : QString(texts::FileJobTextsOf(panel->direction()).select_input),
        texts::kAllFilesFilter, key_file ? folders_.KeyFileFolder : QString());
    if (!path.isEmpty()) {
        panel->Fill(field, path);
    }
}

void Actions::CipherFile(Direction direction) {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction);
    // Checked as typed; trimmed only when handed on.
    const auto [key_file_text, input_text] = state_.FilePanelOf(direction)->Request();
    if (!IsRegularFile(key_file_text) || !IsRegularFile(input_text)) {
        Show(job.invalid_fields);
        return;
    }
    QString& remembered = direction == Direction::kEncrypt ? folders_.EncryptedFileFolder
                                                           : folders_.DecryptedFileFolder;
    const QString output_path =
        dialogs_.SaveFile(job.save_output, texts::kAllFilesFilter, remembered);
    if (output_path.isEmpty()) {
        return;
    }
    // Remembered before the run, whatever its outcome.
    remembered = FolderOfPath(output_path);
    SaveSettings(folders_, settings_path_);
    const QString input_path = TrimControls(input_text);
    StartJob(Job::CipherFile(direction, input_path, output_path, TrimControls(key_file_text),
                             tool_path_),
             KindOf(direction), input_path, output_path);
}

void Actions::StartJob(std::unique_ptr<Job> job, JobKind kind, const QString& worked_on,
                       const QString& saved_path) {
    job_ = std::move(job);
    job_kind_ = kind;
    job_path_ = saved_path;
    status_before_job_ = CurrentStatus(state_);
    ShowStatus(state_, RunningText(kind, worked_on));
    connect(job_.get(), &Job::progressed, this,
            [this](int percent) { ShowProgress(state_, percent); });
    connect(job_.get(), &Job::finished, this, &Actions::JobFinished);
    ShowJobRunning(state_, kind != kKeyGeneration);
    job_->Start();
}

void Actions::JobFinished(Outcome outcome) {
    // Deleted once the signal that brought us here has returned.
    Job* ended = job_.release();
    ended->setParent(this);
    ended->deleteLater();
    ShowJobEnded(state_);
    if (job_kind_ == kKeyGeneration) {
        // Remembered after the run, whatever its outcome.
        folders_.KeyFileFolder = FolderOfPath(job_path_);
        SaveSettings(folders_, settings_path_);
    }
    // An outcome without a text of its own gives the line back as it was before the job.
    const QString ending = StatusText(job_kind_, outcome, job_path_);
    ShowStatus(state_, ending.isEmpty() ? std::exchange(status_before_job_, {}) : ending);
    emit jobEnded(outcome);
    if (std::exchange(end_requested_, false)) {
        emit quitRequested();
    }
}

void Actions::CancelJob() {
    if (job_ && job_kind_ != kKeyGeneration) {
        job_->Cancel();
    }
}

void Actions::About() {
    urls_.Open(QUrl(texts::kAboutUrl));
}

void Actions::Exit() {
    if (MayEndNow()) {
        emit quitRequested();
    }
}

bool Actions::AllowClose() {
    if (MayEndNow()) {
        emit quitRequested();
        return true;
    }
    return false;
}

bool Actions::MayEndNow() {
    if (busy_ || (job_ && job_kind_ == kKeyGeneration)) {
        end_requested_ = true;  // honoured when the dialog has closed, or the key is written
        return false;
    }
    if (!job_) {
        return true;
    }
    if (end_requested_) {
        return false;  // cancelled already; the program ends with the job
    }
    if (!questions_.AskYesNo(texts::FileJobTextsOf(DirectionOf(job_kind_)).cancel_and_quit)) {
        return false;
    }
    if (!job_) {
        return true;  // it ended while the question was open
    }
    end_requested_ = true;
    job_->Cancel();
    return false;
}

}  // namespace quillock

/*
 * Turns the main window's clicks, menu items, file drops and close requests into dialogs, settings
 * updates and background jobs, and reports how each job ended on the status line. A key generation
 * or cipher action collects its paths, builds a Job and hands it to StartJob; the job's finished
 * signal leads to JobFinished, which releases it and writes the result. One job is held at a time
 * in job_, and busy_ marks an action still in progress. A request to quit that arrives during
 * either is stored in end_requested_ and taken up again when the action or the job ends.
 */
#include "actions.h"

#include <array>
#include <cstddef>
#include <utility>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>

#include "common/ciphers.h"
#include "common/text_rules.h"
#include "desktop.h"
#include "status_line.h"
#include "texts.h"

namespace quillock {
namespace {

// With no current row Qt reports -1, and that or a row past the end falls back to the first
// cipher, so the subscript stays in range as long as WindowCiphers is not empty. The list must
// show its rows in the order of WindowCiphers, because the row number is the only link between
// them.
QString CipherIdentifier(const QListWidget* list) {
    const auto ciphers = WindowCiphers();
    const int row = list->currentRow();
    const auto index = row >= 0 && row < static_cast<int>(ciphers.size()) ? row : 0;
    return texts::Latin1(ciphers[static_cast<std::size_t>(index)]->identifier);
}

bool IsRegularFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

using JobKind = Actions::JobKind;

JobKind KindOf(Direction direction) {
    return direction == Direction::kEncrypt ? Actions::kEncryption : Actions::kDecryption;
}

// The status text of each outcome, by kind of job. A success text is followed by the saved file's
// path; an outcome without a row, or an empty text, leaves the status line as it is.
struct StatusRow {
    Outcome outcome;
    // Indexed by JobKind, so the texts stand in the order key generation, encryption, decryption.
    std::array<QLatin1String, Actions::kJobKindCount> text;
};
constexpr QLatin1String kNone{};
// The size is written out: a tenth row needs the 9 raised, while a removed row without lowering it
// would leave a zeroed row that still takes part in the search.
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
    const QLatin1String verb =
        job == Actions::kKeyGeneration
            ? texts::kWritingKeyFile
            : texts::FileJobTextsOf(job == Actions::kEncryption ? Direction::kEncrypt
                                                                : Direction::kDecrypt)
                  .running;
    return verb + QFileInfo(file).fileName() + texts::kEllipsis;
}

// The first row with the outcome decides. For example, kKeyLengthError gives its message for key
// generation but an empty string for encryption, and JobFinished then restores the earlier status
// line.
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

// TrimmedBounds works on UTF-16 code units and gives a half-open range: bounds 1 and 4 keep the
// three units at 1, 2 and 3.
QString TrimControls(const QString& text) {
    const auto [first, last] =
        TrimmedBounds(static_cast<std::size_t>(text.size()),
                      [&text](std::size_t i) { return text[static_cast<qsizetype>(i)].unicode(); });
    return text.mid(static_cast<qsizetype>(first), static_cast<qsizetype>(last - first));
}

// busy_ has to be cleared before Exit, or MayEndNow would only postpone the request again. Take a
// close request made during a save dialog: if the dialog is cancelled there is no job and the
// program quits here; if a cipher job was started the user is asked; if a key is being written the
// request is stored once more and JobFinished honours it.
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
    connect(state_.generate_button, &QPushButton::clicked, this, &Actions::GenerateKeyFile);
    connect(state_.random_key_button, &QRadioButton::clicked, this, &Actions::RandomMode);
    connect(state_.custom_key_button, &QRadioButton::clicked, this, &Actions::CustomMode);
    ConnectFilePanel(Direction::kEncrypt);
    ConnectFilePanel(Direction::kDecrypt);
    connect(state_.tab_control, &QTabWidget::currentChanged, this,
            [this](int index) { ShowPanel(state_, index); });
    connect(state_.exit_item, &QAction::triggered, this, &Actions::Exit);
    connect(state_.about_item, &QAction::triggered, this, &Actions::About);
    connect(state_.cancel_button, &QPushButton::clicked, this, &Actions::CancelJob);
    state_.main_window->SetCloseGuard([this] { return AllowClose(); });
}

Actions::~Actions() {
    // The guard's lambda holds a pointer to this object, so a window that closed later would call
    // into a destroyed one. The window must therefore still exist here.
    state_.main_window->SetCloseGuard(nullptr);
}

void Actions::ConnectFilePanel(Direction direction) {
    const FilePanelControls& panel = state_.FilePanel(direction);
    QLineEdit* key_field = panel.key_file_field;
    QLineEdit* input_field = panel.input_file_field;
    const QString select_input = texts::FileJobTextsOf(direction).select_input;
    // The folder is read through this at each click, so the dialog opens where the latest key file
    // was saved, for both panels.
    connect(panel.key_file_browse_button, &QPushButton::clicked, this, [this, key_field] {
        Browse(key_field, texts::kSelectKeyfile, folders_.KeyFileFolder);
    });
    connect(panel.input_file_browse_button, &QPushButton::clicked, this,
            [this, input_field, select_input] { Browse(input_field, select_input, QString()); });
    connect(panel.run_button, &QPushButton::clicked, this,
            [this, direction] { CipherFile(direction); });
    // A file dropped on a field fills that field; dropped elsewhere on the panel, the input field.
    const auto fill = [this](QLineEdit* field) {
        // The check runs when the file is dropped, not when the handler is made, so a drop cannot
        // change a field while an action is using it.
        return [this, field](const QString& path) {
            if (!busy()) {
                field->setText(path);
            }
        };
    };
    AcceptFileDrops(key_field, fill(key_field));
    AcceptFileDrops(input_field, fill(input_field));
    AcceptFileDrops(state_.panels[PanelOf(direction)], fill(input_field));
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
    // Declared before the other locals so that it is destroyed last: a postponed quit is then
    // looked at after StartJob has stored the job.
    const ActionScope scope(*this);
    const QString cipher = CipherIdentifier(state_.cipher_list);
    const bool custom = state_.custom_key_button->isChecked();
    // Trimmed copies, wiped as soon as the job has them (the fields keep their text).
    QString key_text = custom ? TrimControls(state_.key_field->text()) : QString();
    QString iv_text = custom ? TrimControls(state_.iv_field->text()) : QString();
    // Judged after trimming, so a field holding nothing but trimmed characters counts as empty. No
    // dialog is shown in that case, the path stays empty and no job is made.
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
    // Reached also when the dialog was cancelled or a text was missing; an early return above this
    // point would skip the wiping.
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
    // setChecked does not emit clicked, the signal these slots are connected to, so setting both
    // buttons does not call RandomMode or CustomMode again.
    state_.custom_key_button->setChecked(false);
    state_.random_key_button->setChecked(true);
    SwitchToRandomLayout(state_);
}

void Actions::CustomMode() {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    state_.random_key_button->setChecked(false);
    state_.custom_key_button->setChecked(true);
    SwitchToCustomLayout(state_);
}

void Actions::Browse(QLineEdit* field, const QString& title, const QString& start_path) {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    const QString path = dialogs_.OpenFile(title, texts::kAllFilesFilter, start_path);
    if (!path.isEmpty()) {
        field->setText(path);
    }
}

void Actions::CipherFile(Direction direction) {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction);
    const FilePanelControls& panel = state_.FilePanel(direction);
    // Checked as typed; trimmed only when handed on.
    const QString key_file_text = panel.key_file_field->text();
    const QString input_text = panel.input_file_field->text();
    if (!IsRegularFile(key_file_text) || !IsRegularFile(input_text)) {
        Show(job.invalid_fields);
        return;
    }
    // A reference into folders_, so the assignment below changes the member that SaveSettings then
    // writes.
    QString& remembered = direction == Direction::kEncrypt ? folders_.EncryptedFileFolder
                                                           : folders_.DecryptedFileFolder;
    const QString output_path =
        dialogs_.SaveFile(job.save_output, texts::kAllFilesFilter, remembered);
    // Returning here still runs the scope's destructor, so a quit requested while the dialog was
    // open is not lost.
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
    // Taken before the running text replaces it; JobFinished puts it back when the outcome has no
    // text.
    status_before_job_ = state_.status_text->FullText();
    ShowStatus(state_, RunningText(kind, worked_on));
    connect(job_.get(), &Job::progressed, this,
            [this](int percent) { ShowProgress(state_, percent); });
    // Both signals are connected before Start, so even a job that ends at once is noticed.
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
    emit jobEnded();
    // Comes last, so the settings are saved and the status is shown before the program is told to
    // quit.
    if (std::exchange(end_requested_, false)) {
        emit quitRequested();
    }
}

void Actions::CancelJob() {
    // Key generation is left to finish. For a cipher job this is just a request: job_ stays set
    // until JobFinished runs.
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

// Returns true when the caller may quit at once. Otherwise the user declined, or end_requested_ is
// set and the quit follows later from ActionScope or JobFinished.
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
    // Key generation was turned away above, so a job that is not encryption is decryption.
    const Direction direction =
        job_kind_ == kEncryption ? Direction::kEncrypt : Direction::kDecrypt;
    if (!questions_.AskYesNo(texts::FileJobTextsOf(direction).cancel_and_quit)) {
        return false;
    }
    // JobFinished may have run meanwhile; without this test the Cancel below would go through a
    // null pointer. It saw no end request then, so the caller has to emit quitRequested.
    if (!job_) {
        return true;  // it ended while the question was open
    }
    // Set before Cancel, so that JobFinished finds it even if the job were to end during that
    // call.
    end_requested_ = true;
    job_->Cancel();
    return false;
}

}  // namespace quillock

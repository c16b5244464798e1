/*
 * Connects the window's panels, menu items and cancel button to the jobs that write key files and
 * encrypt or decrypt files. An action first checks that nothing else is going on, holds an
 * ActionScope while its dialogs are open, then hands a Job to StartJob or a Batch to StartBatch.
 * The finish handlers drop the job, write the ending to the status line, and then either quit, if
 * that was asked for meanwhile, or apply the start requests held back. MayEndNow decides for both
 * the exit item and the window's close guard whether the program may end at once or only after the
 * current work.
 */
#include "actions.h"

#include <algorithm>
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
    // isFile follows symbolic links, so a link to a regular file passes, while a folder or a
    // missing path does not.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

using JobKind = Actions::JobKind;

// The two kinds of job that work on a file, and their directions.
JobKind KindOf(Direction direction) {
    return direction == Direction::kEncrypt ? Actions::kEncryption : Actions::kDecryption;
}
Direction DirectionOf(JobKind job) {
    // Key generation has no direction and would come out as decryption here, so callers rule it
    // out first, as RunningText and MayEndNow do.
    return job == Actions::kEncryption ? Direction::kEncrypt : Direction::kDecrypt;
}

// The status text of each outcome, by kind of job. A success text is followed by the saved file's
// path; an outcome without a row, or an empty text, leaves the status line as it is.
struct StatusRow {
    Outcome outcome;
    // Indexed by JobKind, so the columns stand in the order key generation, encryption,
    // decryption.
    std::array<QLatin1String, Actions::kJobKindCount> text;
};
constexpr QLatin1String kNone{};
// The size must match the number of rows: one row too many does not compile, but one too few
// leaves a zeroed row at the end, which would match the outcome whose value is zero.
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
    // Key generation is tested before DirectionOf is called, because that function tells only the
    // two file jobs apart.
    const QLatin1String verb = job == Actions::kKeyGeneration
                                   ? texts::kWritingKeyFile
                                   : texts::FileJobTextsOf(DirectionOf(job)).running;
    return verb + QFileInfo(file).fileName() + texts::kEllipsis;
}

QString StatusText(JobKind job, Outcome outcome, const QString& saved_path) {
    for (const StatusRow& row : kStatusTable) {
        if (row.outcome == outcome) {
            // The first matching row decides. An empty result has two sources, a missing row and
            // an empty column: kInvalidCipher has a text for key generation but gives an empty one
            // for encryption.
            const QString text = row.text[job];
            return outcome == Outcome::kSuccess ? text + saved_path : text;
        }
    }
    return {};
}

bool AllRegularFiles(const QStringList& paths) {
    // True for an empty list as well; CipherFiles is reached only with at least one input.
    return std::all_of(paths.begin(), paths.end(), IsRegularFile);
}

QString FileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// "2 of the 3 files to be saved exist already in <folder>."
QString ReplaceQuestion(qsizetype existing, std::size_t files, const QString& folder) {
    return QString::number(existing) + texts::kOfThe + QString::number(files) +
           texts::kExistAlready + folder + u'.';
}

// "12 files encrypted into <folder>"; "11 of 12 files encrypted; failed: report.pdf (Keyfile
// error)"; after Cancel the cancelled text first; the files kept because they existed last.
QString BatchOutcomeText(const Batch& batch, const QString& folder) {
    const JobKind kind = KindOf(batch.direction());
    const texts::FileJobTexts job = texts::FileJobTextsOf(batch.direction());
    std::size_t succeeded = 0;
    QStringList failed;
    QStringList skipped;
    for (const BatchFile& file : batch.files()) {
        // A skipped file is listed by its output name, since that is the file that was kept; a
        // failed one is listed by its input name.
        if (file.skipped) {
            skipped << FileNameOf(file.output);
        } else if (file.ran && file.outcome == Outcome::kSuccess) {
            // Cancelled files and files that never ran are neither counted nor listed. If 12 files
            // are cancelled during the sixth after five successes, the text says 5 of 12 and names
            // no failure.
            ++succeeded;
        } else if (file.ran && file.outcome != Outcome::kCancelled) {
            QString message = StatusText(kind, file.outcome, {});
            // The status line may stay unchanged for an outcome without a text, but here the
            // brackets after the file name would be empty, so a general message fills them.
            if (message.isEmpty()) {
                message = texts::kEndedWithoutOutcome;
            }
            failed << FileNameOf(file.input) + QStringLiteral(" (") + message + u')';
        }
    }
    // Skipped files are part of the total: three files with one skipped and two encrypted read as
    // 2 of 3.
    const std::size_t total = batch.files().size();
    QString text = batch.cancelled() ? job.cancelled + texts::kPartSeparator : QString();
    if (succeeded != total) {
        text += QString::number(succeeded) + texts::kOf;
    }
    text += QString::number(total) + texts::kFiles + job.done;
    // The folder is named only when no file failed; otherwise the list of failures takes its
    // place.
    if (failed.isEmpty()) {
        text += texts::kInto + folder;
    } else {
        text += texts::kFailed + failed.join(texts::kListSeparator);
    }
    if (!skipped.isEmpty()) {
        text += texts::kSkipped + skipped.join(texts::kListSeparator);
    }
    return text;
}

// `joined` with those of `more` it does not hold yet, in their order.
QStringList Joined(QStringList joined, const QStringList& more) {
    for (const QString& path : more) {
        // The test runs against the growing list, so repeats within `more` go too: a, b joined
        // with b, c, c gives a, b, c. Paths are compared as text, so two spellings of one file
        // both stay.
        if (!joined.contains(path)) {
            joined << path;
        }
    }
    return joined;
}

}  // namespace

QString TrimControls(const QString& text) {
    // The bounds are a half-open range of UTF-16 units, so last - first is the length that mid
    // needs.
    const auto [first, last] =
        TrimmedBounds(static_cast<std::size_t>(text.size()),
                      [&text](std::size_t i) { return text[static_cast<qsizetype>(i)].unicode(); });
    return text.mid(static_cast<qsizetype>(first), static_cast<qsizetype>(last - first));
}

// Runs on every way out of an action, after any StartJob or StartBatch call in it, so it can tell
// whether the action left a job running.
Actions::ActionScope::~ActionScope() {
    // Cleared before Exit is called, because MayEndNow turns down a request to end while busy_ is
    // set.
    actions_.busy_ = false;
    // The flag is taken down before asking again. Left up, it would make MayEndNow believe that a
    // file job just started had already been cancelled, and no question would be asked.
    if (std::exchange(actions_.end_requested_, false)) {
        actions_.Exit();  // asks first if the action has started a job
    }
    // With a job running the held requests stay held; JobFinished or BatchFinished applies them.
    if (!actions_.JobRunning()) {
        actions_.ApplyHeldRequests();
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
    // The guard captured this object, and the window may outlive it; without the reset, closing
    // the window would call into a destroyed object.
    state_.main_window->SetCloseGuard(nullptr);
}

void Actions::ConnectFilePanel(FilePanel* panel) {
    // Passing `this` as the context ends these connections with the object, so the lambdas cannot
    // run on a dead pointer.
    connect(panel, &FilePanel::browseRequested, this,
            [this, panel](FilePanel::Field field) { Browse(panel, field); });
    connect(panel, &FilePanel::runRequested, this,
            [this, panel] { CipherFile(panel->direction()); });
    connect(panel, &FilePanel::filesDropped, this,
            [this, panel](FilePanel::Field field, const QStringList& paths) {
                TakeDrop(panel, field, paths);
            });
}

// Like every other action, refused while a dialog is open or a job runs.
void Actions::TakeDrop(FilePanel* panel, FilePanel::Field field, const QStringList& paths) {
    if (busy()) {
        return;
    }
    if (field == FilePanel::kKeyFileField) {
        // The key file field holds one path, so further dropped paths are ignored. The list must
        // not be empty.
        panel->Fill(field, paths.front());
        return;
    }
    const QStringList files = WithoutFolders(paths);
    // A drop of folders alone leaves the inputs as they were and only shows the message from
    // WithoutFolders.
    if (!files.isEmpty()) {
        panel->FillInputs(files);
    }
}

QStringList Actions::WithoutFolders(const QStringList& paths) {
    QStringList files;
    QStringList folders;
    for (const QString& path : paths) {
        // Only existing folders are taken out. A path that does not exist stays in the list and is
        // refused later by the regular file check when the job is asked for.
        if (QFileInfo(path).isDir()) {
            folders << QFileInfo(path).fileName();
        } else {
            files << path;
        }
    }
    if (!folders.isEmpty()) {
        ShowStatus(state_, texts::kFoldersNotTaken + folders.join(texts::kListSeparator));
    }
    return files;
}

void Actions::OpenAsRequested(const StartRequest& request) {
    // This test is what lets ApplyRequest dereference the tab unchecked, for held requests too.
    if (!request.tab) {
        return;
    }
    if (!busy()) {
        ApplyRequest(request);
        return;
    }
    held_.push_back(request);
    if (JobRunning()) {
        // Shows the same running text again, now with the new request's files in the waiting
        // count.
        ShowRunning(running_text_);
    }
}

void Actions::ApplyRequest(const StartRequest& request) {
    ShowPanel(state_, PanelOf(*request.tab));
    FilePanel* panel = state_.FilePanelOf(*request.tab);
    if (!request.key_file.isEmpty()) {
        panel->Fill(FilePanel::kKeyFileField, request.key_file);
    }
    const QStringList files = WithoutFolders(request.files);
    if (!files.isEmpty()) {
        // Files from a request are added to those already chosen, unlike a drop or the browse
        // dialog, which pass on only their own files.
        panel->FillInputs(Joined(panel->Inputs(), files));
    }
    panel->FocusFirstToFill();
}

void Actions::ApplyHeldRequests() {
    // The list is moved out first, so held_ is already empty while the requests are applied, in
    // the order they came.
    for (const StartRequest& request : std::exchange(held_, {})) {
        ApplyRequest(request);
    }
}

void Actions::ShowRunning(const QString& text) {
    // Kept without the waiting part, so that OpenAsRequested can pass it in again without the
    // suffix piling up.
    running_text_ = text;
    qsizetype waiting = 0;
    for (const StartRequest& request : held_) {
        // Counts paths as they were sent, before folders and repeats are dropped; requests with
        // one and two files give 3, and a request with only a key file adds nothing.
        waiting += request.files.size();
    }
    if (waiting == 0) {
        ShowStatus(state_, text);
        return;
    }
    const QString wait =
        waiting == 1 ? QString(texts::kOneFileWaits) : QString::number(waiting) + texts::kFilesWait;
    ShowStatus(state_, text + texts::kPartSeparator + wait);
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
    // Lives until the function returns, so other actions are refused while the dialog runs its own
    // event loop.
    const ActionScope scope(*this);
    const KeyRequest request = state_.key_generator->Request();
    const QString& cipher = request.cipher;
    const bool custom = request.custom;
    // Trimmed copies, wiped as soon as the job has them (the fields keep their text).
    QString key_text = TrimControls(request.key_text);
    QString iv_text = TrimControls(request.iv_text);
    // Only custom mode needs both texts. When one is missing the save dialog is not opened, and
    // the empty path then keeps a job from being made.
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
    // There is no early return above this point, so the copies are wiped on each path: texts
    // missing, dialog cancelled or job made.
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
    if (field == FilePanel::kInputFileField) {
        const QStringList paths =
            dialogs_.OpenFiles(texts::FileJobTextsOf(panel->direction()).select_input,
                               texts::kAllFilesFilter, QString());
        // An empty list means the dialog was cancelled, and the fields keep what they had.
        if (!paths.isEmpty()) {
            panel->FillInputs(paths);
        }
        return;
    }
    const QString path =
        dialogs_.OpenFile(texts::kSelectKeyfile, texts::kAllFilesFilter, folders_.KeyFileFolder);
    if (!path.isEmpty()) {
        panel->Fill(field, path);
    }
}

QString& Actions::RememberedFolderOf(Direction direction) {
    // Returns a reference into folders_, so an assignment by the caller is what the next
    // SaveSettings writes.
    return direction == Direction::kEncrypt ? folders_.EncryptedFileFolder
                                            : folders_.DecryptedFileFolder;
}

void Actions::CipherFile(Direction direction) {
    if (busy()) {
        return;
    }
    const ActionScope scope(*this);
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction);
    // Checked as typed; trimmed only when handed on.
    const FileRequest request = state_.FilePanelOf(direction)->Request();
    // Files chosen as a list run as a batch into a folder; otherwise the typed path runs as a
    // single job with an output name of its own.
    if (!request.inputs.isEmpty()) {
        CipherFiles(direction, request);
        return;
    }
    const QString& key_file_text = request.key_file_text;
    const QString& input_text = request.input_text;
    if (!IsRegularFile(key_file_text) || !IsRegularFile(input_text)) {
        Show(job.invalid_fields);
        return;
    }
    QString& remembered = RememberedFolderOf(direction);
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

// The inputs are the paths the dialogs, drops and command line gave: taken as they are, untrimmed.
void Actions::CipherFiles(Direction direction, const FileRequest& request) {
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction);
    // One unusable input refuses the whole batch before any dialog opens.
    if (!IsRegularFile(request.key_file_text) || !AllRegularFiles(request.inputs)) {
        Show(job.invalid_fields);
        return;
    }
    QString& remembered = RememberedFolderOf(direction);
    const QString folder = dialogs_.ChooseFolder(job.save_outputs_in, remembered);
    if (folder.isEmpty()) {
        return;
    }
    remembered = folder;
    SaveSettings(folders_, settings_path_);
    const QString key_file = TrimControls(request.key_file_text);
    std::vector<BatchFile> files = PlanBatch(direction, request.inputs, folder);
    // Checked before the question about existing files and before anything runs; a single clash
    // stops the whole batch.
    const QString clash = ClashingOutput(files, key_file);
    if (!clash.isEmpty()) {
        ShowStatus(state_, texts::kOutputClash + clash, clash);
        return;
    }
    const QStringList existing = ExistingOutputs(files);
    // Stays true when no output exists yet. Otherwise replace all keeps it true, cancel gives up
    // the batch, and the remaining answer makes it false.
    bool replace = true;
    if (!existing.isEmpty()) {
        const Questions::Replace answer = questions_.AskReplace(
            ReplaceQuestion(existing.size(), files.size(), folder), existing.join(u'\n'));
        if (answer == Questions::Replace::kCancel) {
            return;
        }
        replace = answer == Questions::Replace::kReplaceAll;
    }
    // Kept for BatchFinished, which names the folder in its closing text.
    batch_folder_ = folder;
    StartBatch(std::make_unique<Batch>(direction, std::move(files), key_file, replace, tool_path_));
}

void Actions::StartBatch(std::unique_ptr<Batch> batch) {
    batch_ = std::move(batch);
    // Set before Start, because the fileStarted handler and MayEndNow both read it.
    job_kind_ = KindOf(batch_->direction());
    status_before_job_ = CurrentStatus(state_);
    connect(batch_.get(), &Batch::fileStarted, this,
            [this](int number, int count, const QString& input) {
                ShowRunning(texts::kFileNumber + QString::number(number) + texts::kOf +
                            QString::number(count) + texts::kNumberEnd +
                            RunningText(job_kind_, input));
            });
    connect(batch_.get(), &Batch::progressed, this,
            [this](int percent) { ShowProgress(state_, percent); });
    connect(batch_.get(), &Batch::finished, this, &Actions::BatchFinished);
    ShowJobRunning(state_, true);
    batch_->Start();
}

void Actions::BatchFinished() {
    // Deleted once the signal that brought us here has returned.
    Batch* ended = batch_.release();
    // As a child it is still deleted if this object goes before the event loop gets to the
    // deferred delete.
    ended->setParent(this);
    ended->deleteLater();
    ShowJobEnded(state_);
    ShowStatus(state_, BatchOutcomeText(*ended, batch_folder_), batch_folder_);
    emit jobEnded();
    if (std::exchange(end_requested_, false)) {
        emit quitRequested();
        return;
    }
    ApplyHeldRequests();
}

void Actions::StartJob(std::unique_ptr<Job> job, JobKind kind, const QString& worked_on,
                       const QString& saved_path) {
    job_ = std::move(job);
    job_kind_ = kind;
    job_path_ = saved_path;
    // Read before ShowRunning overwrites the line, so that JobFinished can give the earlier text
    // back.
    status_before_job_ = CurrentStatus(state_);
    ShowRunning(RunningText(kind, worked_on));
    connect(job_.get(), &Job::progressed, this,
            [this](int percent) { ShowProgress(state_, percent); });
    connect(job_.get(), &Job::finished, this, &Actions::JobFinished);
    // False for key generation, in line with CancelJob, which leaves that job alone.
    ShowJobRunning(state_, kind != kKeyGeneration);
    // Started last, once the signals are connected, so that even an immediate finish is seen.
    job_->Start();
}

void Actions::JobFinished(Outcome outcome) {
    // Deleted once the signal that brought us here has returned.
    Job* ended = job_.release();
    ended->setParent(this);
    ended->deleteLater();
    ShowJobEnded(state_);
    // For the file jobs CipherFile stored the folder before the run.
    if (job_kind_ == kKeyGeneration) {
        // Remembered after the run, whatever its outcome.
        folders_.KeyFileFolder = FolderOfPath(job_path_);
        SaveSettings(folders_, settings_path_);
    }
    // An outcome without a text of its own gives the line back as it was before the job.
    const QString ending = StatusText(job_kind_, outcome, job_path_);
    // For example, kReadFailed has no row in the table, so the line returns to what it said before
    // the job.
    if (ending.isEmpty()) {
        ShowStatus(state_, std::exchange(status_before_job_, {}));
    } else {
        ShowStatus(state_, ending, outcome == Outcome::kSuccess ? job_path_ : QString());
    }
    emit jobEnded();
    // Quitting takes the place of the held requests, which are then not applied.
    if (std::exchange(end_requested_, false)) {
        emit quitRequested();
        return;
    }
    ApplyHeldRequests();
}

void Actions::CancelJob() {
    if (batch_) {
        batch_->Cancel();
    } else if (job_ && job_kind_ != kKeyGeneration) {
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
    // The same decision as Exit, but the window also needs the answer: false keeps it open until
    // the work has ended.
    if (MayEndNow()) {
        emit quitRequested();
        return true;
    }
    return false;
}

// Returns true only when nothing is under way. A request that has to wait sets end_requested_,
// which the end of the ActionScope or the finish handler picks up; an answer of no leaves it
// unset.
bool Actions::MayEndNow() {
    if (busy_ || (job_ && job_kind_ == kKeyGeneration)) {
        end_requested_ = true;  // honoured when the dialog has closed, or the key is written
        return false;
    }
    if (!JobRunning()) {
        return true;
    }
    // Tested before the question, so a second attempt to close during a cancelled job does not ask
    // again.
    if (end_requested_) {
        return false;  // cancelled already; the program ends with the job
    }
    if (!questions_.AskYesNo(texts::FileJobTextsOf(DirectionOf(job_kind_)).cancel_and_quit)) {
        return false;
    }
    // The job can finish while the question waits for its answer. Setting the flag then would
    // leave it with no finish handler to act on it.
    if (!JobRunning()) {
        return true;  // it ended while the question was open
    }
    // Set before the cancel, so the finish handler finds it even if the job ends at once.
    end_requested_ = true;
    CancelJob();
    return false;
}

}  // namespace quillock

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
#include "texts.h"

namespace quillock {
namespace {

QString CipherIdentifier(const QListWidget* list) {
    const auto ciphers = WindowCiphers();
    const int row = list->currentRow();
    const auto index = row >= 0 && row < static_cast<int>(ciphers.size()) ? row : 0;
    return texts::Latin1(ciphers[static_cast<std::size_t>(index)]->identifier);
}

bool IsRegularFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The jobs whose outcomes the status line reports, one column each of the table below.
enum Job { kKeyGeneration, kEncryption, kDecryption, kJobCount };

Job JobOf(Direction direction) {
    return direction == Direction::kEncrypt ? kEncryption : kDecryption;
}

// The status text of each outcome, by job. A success text is followed by the saved file's path;
// an outcome without a row, or an empty text, leaves the status line as it is.
struct StatusRow {
    Outcome outcome;
    std::array<QLatin1String, kJobCount> text;
};
constexpr QLatin1String kNone{};
constexpr std::array<StatusRow, 8> kStatusTable{{
    {Outcome::kSuccess,
     {texts::kKeyfileSavedAs, texts::kEncryptedFileSavedAs, texts::kDecryptedFileSavedAs}},
    {Outcome::kFileNotFound,
     {texts::kFileNotFoundError, texts::kFileNotFoundError, texts::kFileNotFoundError}},
    {Outcome::kCipherFailed,
     {texts::kEncryptionError, texts::kEncryptionError, texts::kDecryptionError}},
    {Outcome::kKeyFileUnusable, {texts::kKeyfileError, texts::kKeyfileError, texts::kKeyfileError}},
    {Outcome::kInvalidCipher, {texts::kCipherError, kNone, kNone}},
    {Outcome::kKeyLengthError, {texts::kKeyLengthError, kNone, kNone}},
    {Outcome::kKeyOrIvMissing, {texts::kEnterKeyAndIv, kNone, kNone}},
    {Outcome::kToolNotStarted,
     {texts::kCannotStartTool, texts::kCannotStartTool, texts::kCannotStartTool}},
}};

QString StatusText(Job job, Outcome outcome, const QString& saved_path) {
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
        emit actions_.quitRequested();
    }
}

Actions::Actions(MainWindowState& state, RememberedFolders folders, QString settings_path,
                 FileDialogs& dialogs, UrlOpener& urls, QString tool_path)
    : state_(state),
      folders_(std::move(folders)),
      settings_path_(std::move(settings_path)),
      dialogs_(dialogs),
      urls_(urls),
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
    state_.main_window->SetCloseGuard([this] { return AllowClose(); });
}

Actions::~Actions() {
    state_.main_window->SetCloseGuard(nullptr);
}

void Actions::ConnectFilePanel(Direction direction) {
    const FilePanelControls& panel = state_.FilePanel(direction);
    QLineEdit* key_field = panel.key_file_field;
    QLineEdit* input_field = panel.input_file_field;
    const QString select_input = texts::FileJobTextsOf(direction).select_input;
    connect(panel.key_file_browse_button, &QPushButton::clicked, this, [this, key_field] {
        Browse(key_field, texts::kSelectKeyfile, folders_.KeyFileFolder);
    });
    connect(panel.input_file_browse_button, &QPushButton::clicked, this,
            [this, input_field, select_input] { Browse(input_field, select_input, QString()); });
    connect(panel.run_button, &QPushButton::clicked, this,
            [this, direction] { CipherFile(direction); });
    // A file dropped on a field fills that field; dropped elsewhere on the panel, the input field.
    const auto fill = [this](QLineEdit* field) {
        return [this, field](const QString& path) {
            if (!busy_) {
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
    if (busy_) {
        return;
    }
    const ActionScope scope(*this);
    const QString cipher = CipherIdentifier(state_.cipher_list);
    const bool custom = state_.custom_key_button->isChecked();
    const QString key_text = custom ? TrimControls(state_.key_field->text()) : QString();
    const QString iv_text = custom ? TrimControls(state_.iv_field->text()) : QString();
    if (custom && (key_text.isEmpty() || iv_text.isEmpty())) {
        Show(StatusText(kKeyGeneration, Outcome::kKeyOrIvMissing, {}));
        return;
    }
    const QString key_file_path =
        dialogs_.SaveFile(texts::kSaveKeyfileAs, texts::kAllFilesFilter, folders_.KeyFileFolder);
    if (key_file_path.isEmpty()) {
        return;
    }
    const Outcome outcome =
        custom ? RunMakeCustomKey(key_file_path, cipher, key_text, iv_text, tool_path_)
               : RunMakeKey(key_file_path, cipher, tool_path_);
    // Remembered after the run, whatever its outcome.
    folders_.KeyFileFolder = FolderOfPath(key_file_path);
    SaveSettings(folders_, settings_path_);
    Show(StatusText(kKeyGeneration, outcome, key_file_path));
}

void Actions::RandomMode() {
    if (busy_) {
        return;
    }
    const ActionScope scope(*this);
    state_.custom_key_button->setChecked(false);
    state_.random_key_button->setChecked(true);
    SwitchToRandomLayout(state_);
}

void Actions::CustomMode() {
    if (busy_) {
        return;
    }
    const ActionScope scope(*this);
    state_.random_key_button->setChecked(false);
    state_.custom_key_button->setChecked(true);
    SwitchToCustomLayout(state_);
}

void Actions::Browse(QLineEdit* field, const QString& title, const QString& start_path) {
    if (busy_) {
        return;
    }
    const ActionScope scope(*this);
    const QString path = dialogs_.OpenFile(title, texts::kAllFilesFilter, start_path);
    if (!path.isEmpty()) {
        field->setText(path);
    }
}

void Actions::CipherFile(Direction direction) {
    if (busy_) {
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
    const Outcome outcome = RunFileJob(direction, TrimControls(input_text), output_path,
                                       TrimControls(key_file_text), tool_path_);
    Show(StatusText(JobOf(direction), outcome, output_path));
}

void Actions::About() {
    urls_.Open(QUrl(texts::kAboutUrl));
}

void Actions::Exit() {
    if (busy_) {
        end_requested_ = true;
        return;
    }
    emit quitRequested();
}

bool Actions::AllowClose() {
    if (busy_) {
        end_requested_ = true;
        return false;
    }
    emit quitRequested();
    return true;
}

}  // namespace quillock

#include "actions.h"

#include <utility>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>

#include "seams.h"
#include "texts.h"

namespace quillock {
namespace {

QString CipherIdentifier(const QListWidget* list) {
    const int row = list->currentRow();
    const auto index = row >= 0 && row < static_cast<int>(texts::kCipherItems.size()) ? row : 0;
    return texts::kCipherItems[static_cast<std::size_t>(index)].identifier;
}

bool IsRegularFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The status message for a key generation result; empty when there is none to show.
QString KeyGenerationMessage(int result, const QString& path) {
    switch (result) {
        case kSuccess:
            return texts::kKeyfileSavedAs + path;
        case kFileNotFound:
            return texts::kFileNotFoundError;
        case kCipherStepFailed:
            return texts::kEncryptionError;
        case kKeyFileError:
            return texts::kKeyfileError;
        case kInvalidCipher:
            return texts::kCipherError;
        case kKeyLengthError:
            return texts::kKeyLengthError;
        case kKeyOrIvMissing:
            return texts::kEnterKeyAndIv;
        default:
            return {};
    }
}

QString FileJobMessage(int result, const QString& path, bool encrypting) {
    switch (result) {
        case kSuccess:
            return (encrypting ? texts::kEncryptedFileSavedAs : texts::kDecryptedFileSavedAs) +
                   path;
        case kFileNotFound:
            return texts::kFileNotFoundError;
        case kCipherStepFailed:
            return encrypting ? texts::kEncryptionError : texts::kDecryptionError;
        case kKeyFileError:
            return texts::kKeyfileError;
        default:
            return {};
    }
}

}  // namespace

QString TrimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32) {
        ++begin;
    }
    while (end > begin && text[end - 1].unicode() <= 32) {
        --end;
    }
    return text.mid(begin, end - begin);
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
    auto connect_generate = [this](QPushButton* button) {
        connect(button, &QPushButton::clicked, this, &Actions::GenerateKeyFile);
    };
    connect_generate(state_.generate_button);
    state_.generate_button_created = connect_generate;
    connect(state_.random_key_button, &QRadioButton::clicked, this, &Actions::RandomMode);
    connect(state_.custom_key_button, &QRadioButton::clicked, this, &Actions::CustomMode);
    ConnectFilePanel(state_.encrypt, texts::kSelectFileToEncrypt);
    ConnectFilePanel(state_.decrypt, texts::kSelectFileToDecrypt);
    connect(state_.encrypt.run_button, &QPushButton::clicked, this, &Actions::EncryptFile);
    connect(state_.decrypt.run_button, &QPushButton::clicked, this, &Actions::DecryptFile);
    connect(state_.tab_control, &QTabWidget::currentChanged, this,
            [this](int index) { ShowPanel(state_, index); });
    connect(state_.exit_item, &QAction::triggered, this, &Actions::Exit);
    connect(state_.about_item, &QAction::triggered, this, &Actions::About);
    state_.main_window->SetCloseGuard([this] { return AllowClose(); });
}

Actions::~Actions() {
    state_.generate_button_created = nullptr;
    state_.main_window->SetCloseGuard(nullptr);
}

void Actions::ConnectFilePanel(const FilePanelControls& panel, const QString& select_input_title) {
    QLineEdit* key_field = panel.key_file_field;
    QLineEdit* input_field = panel.input_file_field;
    connect(panel.key_file_browse_button, &QPushButton::clicked, this, [this, key_field] {
        Browse(key_field, texts::kSelectKeyfile, folders_.KeyFileFolder);
    });
    connect(panel.input_file_browse_button, &QPushButton::clicked, this,
            [this, input_field, select_input_title] {
                Browse(input_field, select_input_title, QString());
            });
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
    int result = kNothingToReport;
    const QString cipher = CipherIdentifier(state_.cipher_list);
    const bool custom = state_.custom_key_button->isChecked();
    QString key_text;
    QString iv_text;
    if (custom) {
        key_text = state_.key_field ? TrimControls(state_.key_field->text()) : QString();
        iv_text = state_.iv_field ? TrimControls(state_.iv_field->text()) : QString();
        if (key_text.isEmpty() || iv_text.isEmpty()) {
            result = kKeyOrIvMissing;
        }
    }
    QString key_file_path;
    if (result == kNothingToReport) {
        key_file_path = dialogs_.SaveFile(texts::kSaveKeyfileAs, texts::kAllFilesFilter,
                                          folders_.KeyFileFolder);
    }
    bool started = true;
    if (!key_file_path.isEmpty()) {
        const RunResult run =
            custom ? RunMakeCustomKey(key_file_path, cipher, key_text, iv_text, tool_path_)
                   : RunMakeKey(key_file_path, cipher, tool_path_);
        result = run.code;
        started = run.started;
        // Remembered after the run, whatever its result.
        folders_.KeyFileFolder = FolderOfPath(key_file_path);
        SaveSettings(folders_, settings_path_);
    }
    Show(started ? KeyGenerationMessage(result, key_file_path) : QString(texts::kCannotStartTool));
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

void Actions::EncryptFile() {
    RunFileJob(Direction::kEncrypt);
}

void Actions::DecryptFile() {
    RunFileJob(Direction::kDecrypt);
}

void Actions::RunFileJob(Direction direction) {
    if (busy_) {
        return;
    }
    const ActionScope scope(*this);
    const bool encrypting = direction == Direction::kEncrypt;
    const FilePanelControls& panel = encrypting ? state_.encrypt : state_.decrypt;
    // Checked as typed; trimmed only when handed on.
    const QString key_file_text = panel.key_file_field->text();
    const QString input_text = panel.input_file_field->text();
    if (!IsRegularFile(key_file_text) || !IsRegularFile(input_text)) {
        Show(encrypting ? texts::kInvalidEncryptFields : texts::kInvalidDecryptFields);
        return;
    }
    QString& remembered = encrypting ? folders_.EncryptedFileFolder : folders_.DecryptedFileFolder;
    const QString output_path =
        dialogs_.SaveFile(encrypting ? texts::kSaveEncryptedFileAs : texts::kSaveDecryptedFileAs,
                          texts::kAllFilesFilter, remembered);
    if (output_path.isEmpty()) {
        return;
    }
    // Remembered before the run, whatever its result.
    remembered = FolderOfPath(output_path);
    SaveSettings(folders_, settings_path_);
    const QString input_path = TrimControls(input_text);
    const QString key_file_path = TrimControls(key_file_text);
    const RunResult run = encrypting
                              ? RunEncrypt(input_path, output_path, key_file_path, tool_path_)
                              : RunDecrypt(input_path, output_path, key_file_path, tool_path_);
    Show(run.started ? FileJobMessage(run.code, output_path, encrypting)
                     : QString(texts::kCannotStartTool));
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

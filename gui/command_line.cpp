#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

#include "main_window.h"
#include "texts.h"

namespace quillock {
namespace {

const QString kEncryptOption = QStringLiteral("encrypt");
const QString kDecryptOption = QStringLiteral("decrypt");
const QString kKeyOption = QStringLiteral("key");

// `name` as an absolute path, `.` and `..` resolved, with the system's separators.
QString Absolute(const QString& start_folder, const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(start_folder).absoluteFilePath(name)));
}

}  // namespace

void DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Encrypts and decrypts files with key files, and makes key files, in a window. Every job "
        "is one run of the console program quillock.\n\n"
        "Given a FILE, the window opens on the Encrypt tab (the Decrypt tab with --decrypt) with "
        "FILE in its file field; nothing starts until its button is pressed. Relative names "
        "resolve against the folder the program is started in. Of several files, the first is "
        "taken."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({kEncryptOption, QStringLiteral("Open the Encrypt tab (the default).")});
    parser.addOption({kDecryptOption, QStringLiteral("Open the Decrypt tab.")});
    parser.addOption({kKeyOption, QStringLiteral("Fill the tab's key file field with <keyfile>."),
                      QStringLiteral("keyfile")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The file to encrypt, or with --decrypt to "
                                                "decrypt."),
                                 QStringLiteral("[FILE]"));
}

CommandLine ReadCommandLine(const QCommandLineParser& parser, const QString& start_folder) {
    CommandLine line;
    const bool decrypt = parser.isSet(kDecryptOption);
    if (decrypt && parser.isSet(kEncryptOption)) {
        line.error = QStringLiteral("--encrypt and --decrypt cannot be given together.");
        return line;
    }
    const QStringList files = parser.positionalArguments();
    StartRequest& request = line.request;
    if (decrypt || parser.isSet(kEncryptOption) || parser.isSet(kKeyOption) || !files.isEmpty()) {
        request.tab = decrypt ? Direction::kDecrypt : Direction::kEncrypt;
    }
    request.key_file = Absolute(start_folder, parser.value(kKeyOption));
    if (!files.isEmpty()) {
        request.file = Absolute(start_folder, files.front());
        request.files_left_out = files.size() - 1;
    }
    return line;
}

CommandLine ParseCommandLine(const QStringList& arguments, const QString& start_folder) {
    QCommandLineParser parser;
    DescribeOptions(parser);
    if (!parser.parse(arguments)) {
        return {{}, parser.errorText()};
    }
    return ReadCommandLine(parser, start_folder);
}

void OpenAsRequested(MainWindowState& state, const StartRequest& request) {
    if (!request.tab) {
        return;
    }
    ShowPanel(state, PanelOf(*request.tab));
    FilePanel* panel = state.FilePanelOf(*request.tab);
    if (!request.key_file.isEmpty()) {
        panel->Fill(FilePanel::kKeyFileField, request.key_file);
    }
    if (!request.file.isEmpty()) {
        panel->Fill(FilePanel::kInputFileField, request.file);
    }
    if (request.files_left_out > 0) {
        ShowStatus(state, texts::kFilesLeftOut + QString::number(request.files_left_out));
    }
    panel->FocusFirstToFill();
}

}  // namespace quillock

/*
 * Turns the program's arguments into a request for how the window opens, or into an error text.
 * DescribeOptions has to register the options before a parser reads arguments, because
 * ReadCommandLine looks them up by the same name constants. ParseCommandLine runs the whole
 * sequence on a parser of its own, while ReadCommandLine serves a caller whose parser has already
 * read.
 */
#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

namespace quillock {
namespace {

const QString kEncryptOption = QStringLiteral("encrypt");
const QString kDecryptOption = QStringLiteral("decrypt");
const QString kKeyOption = QStringLiteral("key");

// `name` as an absolute path, `.` and `..` resolved, with the system's separators.
QString Absolute(const QString& start_folder, const QString& name) {
    // Without this check a missing --key would resolve to the start folder itself and fill the key
    // file field with a folder.
    if (name.isEmpty()) {
        return {};
    }
    // Works on the text of the path, so the file need not exist: `../a.txt` from `/home/u` gives
    // `/home/a.txt`. A name that is already absolute ignores `start_folder`.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(start_folder).absoluteFilePath(name)));
}

}  // namespace

void DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Encrypts and decrypts files with key files, and makes key files, in a window. Every job "
        "is one run of the console program quillock.\n\n"
        "Given files, the window opens on the Encrypt tab (the Decrypt tab with --decrypt) with "
        "them in its file field; nothing starts until its button is pressed. Several files are "
        "one job: each is saved into a folder chosen then, as <name>.enc when encrypted, and "
        "without its final .enc (or with .dec added) when decrypted. Relative names resolve "
        "against the folder the program is started in. Folders are not taken."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({kEncryptOption, QStringLiteral("Open the Encrypt tab (the default).")});
    parser.addOption({kDecryptOption, QStringLiteral("Open the Decrypt tab.")});
    // The value name makes --key take an argument; as a bare flag it would leave the path to count
    // as a FILE.
    parser.addOption({kKeyOption, QStringLiteral("Fill the tab's key file field with <keyfile>."),
                      QStringLiteral("keyfile")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The files to encrypt, or with --decrypt to "
                                                "decrypt."),
                                 QStringLiteral("[FILE...]"));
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
    // With no option and no file the tab stays unset; --key alone is enough to choose Encrypt.
    if (decrypt || parser.isSet(kEncryptOption) || parser.isSet(kKeyOption) || !files.isEmpty()) {
        request.tab = decrypt ? Direction::kDecrypt : Direction::kEncrypt;
    }
    request.key_file = Absolute(start_folder, parser.value(kKeyOption));
    for (const QString& file : files) {
        request.files << Absolute(start_folder, file);
    }
    return line;
}

CommandLine ParseCommandLine(const QStringList& arguments, const QString& start_folder) {
    QCommandLineParser parser;
    DescribeOptions(parser);
    // parse() returns the failure, where process() would end the program; a running window reads
    // other starts' arguments this way too.
    if (!parser.parse(arguments)) {
        return {{}, parser.errorText()};
    }
    return ReadCommandLine(parser, start_folder);
}

}  // namespace quillock

// Every text the window program shows or writes, spelled exactly once. The cipher list's labels
// and the version come from the shared vocabulary (common/).
#pragma once

#include <string_view>

#include <QLatin1String>

#include "common/direction.h"

namespace quillock::texts {

// Application title; the window title and the settings file name are formed from it.
inline constexpr QLatin1String kAppTitle{"quillock_gui"};
inline constexpr QLatin1String kSettingsSuffix{".ini"};

// Name of the suite: the user's configuration folder of an installed copy is named after it.
inline constexpr QLatin1String kSuiteName{"quillock"};
// Base name of the console program the window program runs, found beside its own executable.
inline constexpr QLatin1String kToolName{"quillock"};

// Menus.
inline constexpr QLatin1String kFileMenu{"&File"};
inline constexpr QLatin1String kExitItem{"E&xit"};
inline constexpr QLatin1String kHelpMenu{"&Help"};
inline constexpr QLatin1String kAboutItem{"&About"};

// Tabs and their tooltips.
inline constexpr QLatin1String kKeyGeneratorTab{"Key Generator"};
inline constexpr QLatin1String kKeyGeneratorTip{"Generate encryption keys"};
inline constexpr QLatin1String kEncryptTab{"Encrypt"};
inline constexpr QLatin1String kEncryptTip{"Encrypt files"};
inline constexpr QLatin1String kDecryptTab{"Decrypt"};
inline constexpr QLatin1String kDecryptTip{"Decrypt files"};

// Key Generator panel.
inline constexpr QLatin1String kSelectCipherLabel{"Select encryption algorithm (cipher)"};
inline constexpr QLatin1String kRandomKey{"Random key"};
inline constexpr QLatin1String kCustomKey{"Custom key"};
inline constexpr QLatin1String kGenerateKeyfile{"Generate Keyfile..."};
inline constexpr QLatin1String kKeyLabel{"Key"};
inline constexpr QLatin1String kIvLabel{"IV"};

// Encrypt and Decrypt panels.
inline constexpr QLatin1String kSelectKeyFileLabel{"Select key file"};
inline constexpr QLatin1String kBrowse{"Browse..."};

// The status bar during an encryption or decryption.
inline constexpr QLatin1String kCancel{"Cancel"};
// While a job runs the status line says what is being done: a verb, the file's name and an
// ellipsis ("Encrypting report.pdf…"). The encryption's and decryption's verbs are in FileJobTexts.
inline constexpr QLatin1String kWritingKeyFile{"Writing key file "};
inline constexpr char16_t kEllipsis = u'\u2026';

// File dialogs.
inline constexpr QLatin1String kAllFilesFilter{"*"};
inline constexpr QLatin1String kSaveKeyfileAs{"Save keyfile as"};
inline constexpr QLatin1String kSelectKeyfile{"Select keyfile"};

// What differs between the Encrypt and the Decrypt panel and their jobs.
struct FileJobTexts {
    QLatin1String input_label;      // label above the input file field
    QLatin1String run_button;       // the button that starts the job
    QLatin1String select_input;     // title of the input file's open dialog
    QLatin1String save_output;      // title of the output file's save dialog
    QLatin1String invalid_fields;   // status when the key file or input file field fails the check
    QLatin1String running;          // status while the job runs, before the input file's name
    QLatin1String cancelled;        // status after the job was cancelled
    QLatin1String cancel_and_quit;  // the question when the window is to close during the job
    QLatin1String save_outputs_in;  // title of the folder dialog for several files' outputs
    QLatin1String done;             // what was done to a file, in the outcome of several
};

constexpr FileJobTexts FileJobTextsOf(Direction direction) {
    if (direction == Direction::kEncrypt) {
        return {QLatin1String{"Select file to be encrypted"},
                QLatin1String{"Encrypt file..."},
                QLatin1String{"Select file to encrypt"},
                QLatin1String{"Save encrypted file as"},
                QLatin1String{"Please select valid keyfile and file to be encrypted..."},
                QLatin1String{"Encrypting "},
                QLatin1String{"Encryption cancelled"},
                QLatin1String{"A file is being encrypted. Cancel it and quit?"},
                QLatin1String{"Save encrypted files in"},
                QLatin1String{"encrypted"}};
    }
    return {QLatin1String{"Select file to be decrypted"},
            QLatin1String{"Decrypt file..."},
            QLatin1String{"Select file to decrypt"},
            QLatin1String{"Save decrypted file as"},
            QLatin1String{"Please select valid keyfile and file to be decrypted..."},
            QLatin1String{"Decrypting "},
            QLatin1String{"Decryption cancelled"},
            QLatin1String{"A file is being decrypted. Cancel it and quit?"},
            QLatin1String{"Save decrypted files in"},
            QLatin1String{"decrypted"}};
}

// Status messages.
inline constexpr QLatin1String kKeyfileSavedAs{"Keyfile saved as "};
inline constexpr QLatin1String kEncryptedFileSavedAs{"Encrypted file saved as "};
inline constexpr QLatin1String kDecryptedFileSavedAs{"Decrypted file saved as "};
inline constexpr QLatin1String kFileNotFoundError{"File not found error"};
inline constexpr QLatin1String kEncryptionError{"Encryption error"};
inline constexpr QLatin1String kDecryptionError{"Decryption error"};
inline constexpr QLatin1String kKeyfileError{"Keyfile error"};
inline constexpr QLatin1String kCipherError{"Cipher error"};
inline constexpr QLatin1String kKeyLengthError{"Key length error"};
inline constexpr QLatin1String kEnterKeyAndIv{"Please enter a Key and IV"};
inline constexpr QLatin1String kCannotStartTool{"Cannot start quillock"};

// Several files in the input field: "3 files: a.txt, b.txt, c.txt", the count first.
inline constexpr QLatin1String kFilesSummary{" files: "};
inline constexpr QLatin1String kListSeparator{", "};
// Folders are not taken as inputs: the text, then their names.
inline constexpr QLatin1String kFoldersNotTaken{"Folders are not taken: "};
// Files handed over while a job runs: "3 files wait for the running job".
inline constexpr QLatin1String kFilesWait{" files wait for the running job"};
inline constexpr QLatin1String kOneFileWaits{"1 file waits for the running job"};

// A job of several files. While it runs: "File 3 of 12: " before the running text.
inline constexpr QLatin1String kFileNumber{"File "};
inline constexpr QLatin1String kOf{" of "};
inline constexpr QLatin1String kNumberEnd{": "};
// Its outcome: "12 files encrypted into <folder>", or "11 of 12 files encrypted; failed:
// report.pdf (Keyfile error)"; files kept because they existed are named after "skipped".
inline constexpr QLatin1String kFiles{" files "};
inline constexpr QLatin1String kInto{" into "};
inline constexpr QLatin1String kFailed{"; failed: "};
inline constexpr QLatin1String kSkipped{"; skipped, existing: "};
inline constexpr QLatin1String kPartSeparator{"; "};
// A failed file's message where its outcome has none of its own.
inline constexpr QLatin1String kEndedWithoutOutcome{"ended without an outcome"};
// Outputs that would land on another file of the same job: nothing runs.
inline constexpr QLatin1String kOutputClash{
    "Nothing was run: two files of the job would be saved as "};
// The question before outputs that exist are written over: "2 of the 3 files to be saved exist
// already in <folder>.", the files in its details.
inline constexpr QLatin1String kOfThe{" of the "};
inline constexpr QLatin1String kExistAlready{" files to be saved exist already in "};
inline constexpr QLatin1String kReplaceAll{"Replace all"};
inline constexpr QLatin1String kSkipExisting{"Skip existing"};

// The product's web page, opened by About.
inline constexpr QLatin1String kAboutUrl{"http://quillock.example/software.php#quillock"};

// A text of the shared vocabulary (ASCII) as a Qt text.
constexpr QLatin1String Latin1(std::string_view text) {
    return QLatin1String{text.data(), static_cast<qsizetype>(text.size())};
}

}  // namespace quillock::texts

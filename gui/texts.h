// Every text the window program shows or writes, spelled exactly once.
#pragma once

#include <array>

#include <QLatin1String>

namespace quillock::texts {

// Application title; the window title and the settings file name are formed from it.
inline constexpr QLatin1String kAppTitle{"quillock_gui"};
inline constexpr QLatin1String kVersion{"1.3"};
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

// Items of the cipher list, in list order, with the identifier the console program takes.
struct CipherItem {
    QLatin1String text;
    QLatin1String identifier;
};
inline constexpr std::array<CipherItem, 6> kCipherItems{{
    {QLatin1String{"AES (256 bit)"}, QLatin1String{"aes"}},
    {QLatin1String{"Blowfish (448 bit)"}, QLatin1String{"blowfish"}},
    {QLatin1String{"CAST5 (128 bit)"}, QLatin1String{"cast5"}},
    {QLatin1String{"DES (56 bit)"}, QLatin1String{"des"}},
    {QLatin1String{"RC2 (128 bit)"}, QLatin1String{"rc2"}},
    {QLatin1String{"RC4 (2048 bit)"}, QLatin1String{"rc4"}},
}};

// Encrypt and Decrypt panels.
inline constexpr QLatin1String kSelectKeyFileLabel{"Select key file"};
inline constexpr QLatin1String kSelectFileToBeEncrypted{"Select file to be encrypted"};
inline constexpr QLatin1String kSelectFileToBeDecrypted{"Select file to be decrypted"};
inline constexpr QLatin1String kBrowse{"Browse..."};
inline constexpr QLatin1String kEncryptFileButton{"Encrypt file..."};
inline constexpr QLatin1String kDecryptFileButton{"Decrypt file..."};

// File dialogs.
inline constexpr QLatin1String kAllFilesFilter{"*"};
inline constexpr QLatin1String kSaveKeyfileAs{"Save keyfile as"};
inline constexpr QLatin1String kSaveEncryptedFileAs{"Save encrypted file as"};
inline constexpr QLatin1String kSaveDecryptedFileAs{"Save decrypted file as"};
inline constexpr QLatin1String kSelectKeyfile{"Select keyfile"};
inline constexpr QLatin1String kSelectFileToEncrypt{"Select file to encrypt"};
inline constexpr QLatin1String kSelectFileToDecrypt{"Select file to decrypt"};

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
inline constexpr QLatin1String kInvalidEncryptFields{
    "Please select valid keyfile and file to be encrypted..."};
inline constexpr QLatin1String kInvalidDecryptFields{
    "Please select valid keyfile and file to be decrypted..."};
inline constexpr QLatin1String kCannotStartTool{"Cannot start quillock"};

// The product's web page, opened by About.
inline constexpr QLatin1String kAboutUrl{"http://quillock.example/software.php#quillock"};

}  // namespace quillock::texts

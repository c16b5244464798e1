// Input and key file paths to the opened input and key, or the first refusal in the order of the
// messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "cipher_inputs.h"
#include "support.h"

namespace quillock {
namespace {

using test::TempDir;

// What stands at the input path or the key file path.
enum class At {
    kNothing,
    kNoPermissionBits,
    kFolder,
    kGoodFile,
    // Its cipher name is unknown as well, so the file has two faults.
    kEmptyIv,
    // The right name in capitals: cipher names, unlike identifiers, must match exactly. Its key is
    // too short too.
    kUnknownName,
    // Everything fits but the key, which has 5 bytes where aes_256_cbc takes 32.
    kBadLength
};

void Make(const std::string& path, At what) {
    // 32 bytes, the key length of AES-256, so that the good file has nothing to refuse.
    const std::string aes_key(32, 'a');
    switch (what) {
        case At::kNothing:
            return;
        case At::kFolder:
            std::filesystem::create_directory(test::FsPath(path));
            return;
        case At::kNoPermissionBits:
            // The content is that of the good file, so a refusal can only come from the missing
            // permission bits.
            test::WriteFile(path, aes_key + "\r\niv\r\naes_256_cbc\r\n");
            std::filesystem::permissions(test::FsPath(path), std::filesystem::perms::none);
            return;
        case At::kGoodFile:
            test::WriteFile(path, aes_key + "\r\niv\r\naes_256_cbc\r\n");
            return;
        case At::kEmptyIv:
            test::WriteFile(path, aes_key + "\r\n\r\nnot a cipher\r\n");
            return;
        case At::kUnknownName:
            test::WriteFile(path, "short\r\niv\r\nAES_256_CBC\r\n");
            return;
        case At::kBadLength:
            test::WriteFile(path, "short\r\niv\r\naes_256_cbc\r\n");
            return;
    }
}

// Each case puts one thing at the input path and one at the key file path, then checks which
// single outcome comes back.
TEST(OpenCipherInputs, RefusesInTheOrderOfItsMessages) {
    struct Case {
        At input;
        At key_file;
        Outcome expected;  // kSuccess: input and key are opened
    };
    // Rows with two faults pin the order: a missing input comes first, then a missing key file,
    // missing permission bits, an input that cannot be read, and last an unusable key file. A
    // folder as input with a kEmptyIv key file, for example, must give kReadFailed and not
    // kKeyFileUnusable.
    const Case cases[] = {
        {At::kNothing, At::kNothing, Outcome::kInputNotFound},
        {At::kNothing, At::kGoodFile, Outcome::kInputNotFound},
        {At::kNoPermissionBits, At::kNothing, Outcome::kKeyFileNotFound},
        {At::kFolder, At::kNothing, Outcome::kKeyFileNotFound},
        {At::kNoPermissionBits, At::kGoodFile, Outcome::kNoPermissionBits},
        {At::kGoodFile, At::kNoPermissionBits, Outcome::kNoPermissionBits},
        {At::kFolder, At::kNoPermissionBits, Outcome::kNoPermissionBits},
        {At::kFolder, At::kFolder, Outcome::kReadFailed},
        {At::kFolder, At::kEmptyIv, Outcome::kReadFailed},
        {At::kGoodFile, At::kFolder, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kEmptyIv, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kUnknownName, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kBadLength, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kGoodFile, Outcome::kSuccess},
    };
    for (const Case& c : cases) {
        if (!test::HasPermissionBits() &&
            (c.input == At::kNoPermissionBits || c.key_file == At::kNoPermissionBits)) {
            continue;  // Linux only: Windows files have no permission bits to lack
        }
        // The trace shows the two enum values: a folder as input with no key file reads "2 0".
        SCOPED_TRACE(std::to_string(static_cast<int>(c.input)) + " " +
                     std::to_string(static_cast<int>(c.key_file)));
        // A new folder for each case, so nothing made for one case is found by the next.
        TempDir dir;
        Make(dir / "in", c.input);
        Make(dir / "k", c.key_file);
        const auto inputs = OpenCipherInputs(dir / "in", dir / "k");
        if (c.expected == Outcome::kSuccess) {
            // ASSERT rather than EXPECT, because std::get throws when the variant holds the other
            // type.
            ASSERT_TRUE(std::holds_alternative<CipherInputs>(inputs));
            EXPECT_TRUE(std::get<CipherInputs>(inputs).input);
            // The row shows that the name in the key file's third line was looked up and kept with
            // the key.
            EXPECT_EQ(std::get<CipherInputs>(inputs).key.row().name, "aes_256_cbc");
        } else {
            ASSERT_TRUE(std::holds_alternative<Outcome>(inputs));
            EXPECT_EQ(std::get<Outcome>(inputs), c.expected);
        }
    }
}

}  // namespace
}  // namespace quillock

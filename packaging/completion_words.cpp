// Writes the bash completion script from its template, filling in the cipher identifiers from the
// cipher table, so the completion offers exactly what the console program accepts.
//
//   completion_words TEMPLATE OUTPUT
//
// @MAKEKEY_CIPHERS@ becomes the identifiers that makekey accepts and whose key files work;
// @CUSTOMKEY_CIPHERS@ those that makecustomkey accepts. Identifiers that make unusable key files
// are accepted by makekey but not offered, just as the help text does not list them.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/ciphers.h"

namespace {

std::string Identifiers(bool custom_key) {
    std::string words;
    for (const quillock::CipherFacts& row : quillock::kCiphers) {
        if (!row.usable || (custom_key && !row.custom_key)) {
            continue;
        }
        if (!words.empty()) {
            words += ' ';
        }
        words += row.identifier;
    }
    return words;
}

// Replaces every occurrence of placeholder; false when there is none.
bool Fill(std::string& text, std::string_view placeholder, const std::string& value) {
    bool found = false;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
        found = true;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: completion_words TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream buffer;
    if (!in || !(buffer << in.rdbuf())) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    std::string text = buffer.str();
    if (!Fill(text, "@MAKEKEY_CIPHERS@", Identifiers(false)) ||
        !Fill(text, "@CUSTOMKEY_CIPHERS@", Identifiers(true))) {
        std::cerr << argv[1] << ": a cipher placeholder is missing\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot write\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}

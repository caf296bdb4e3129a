// Case tables that the in-process tests and the end-to-end tests share, so
// that the functions and the programs are held to the same list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

namespace test {

// Command lines (after the program's name) each program refuses with its
// usage block.
extern const std::vector<std::vector<std::string>> kSheetcutMisuse;
extern const std::vector<std::vector<std::string>> kFontdumpMisuse;
extern const std::vector<std::vector<std::string>> kSheetprepMisuse;

// An argument vector of writable strings, as main receives it.
class Argv {
public:
    explicit Argv(const std::string& program, const std::vector<std::string>& args);
    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;  // ends with a null pointer
};

// A font file damaged one way, and what the reader says of it.
struct FontDamage {
    bool proportional;     // of the sample font: two 8 x 8 glyphs, fixed or proportional
    std::size_t at;        // the byte changed, or the length cut to
    int value;             // the byte's new value; -1 cuts the file to `at` bytes
    const char* message;
};
extern const std::vector<FontDamage> kFontDamage;

// The sample font of the damage table: codes 41 and 42, name ABC, with a
// few ink pixels; -p8 where proportional.
Bytes sample_font(bool proportional);
Bytes damaged(const FontDamage& damage);

}  // namespace test

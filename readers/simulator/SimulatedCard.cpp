#include "SimulatedCard.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

const char *NonEmptyEnv(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

CardCode FreshCard(const fs::path &file, const char *why) {
    std::fprintf(stderr, "simulated reader: %s %s; using a fresh card holding 1234\n", why,
                 file.string().c_str());
    return FreshCardCode;
}

} // namespace

fs::path CardStatePath() {
    if (const char *file = NonEmptyEnv("SIMREADER_STATE_FILE"))
        return file;
    fs::path stateHome;
#if defined(_WIN32)
    if (const char *local = NonEmptyEnv("LOCALAPPDATA"))
        stateHome = local;
#else
    if (const char *xdg = NonEmptyEnv("XDG_STATE_HOME"))
        stateHome = xdg;
    else if (const char *home = NonEmptyEnv("HOME"))
        stateHome = fs::path(home) / ".local" / "state";
#endif
    else
        stateHome = fs::temp_directory_path();
    return stateHome / "simulated-reader" / "card";
}

namespace {

// Puts the new file in the old one's place in one step. False, with the
// system's reason, when it cannot.
bool ReplaceFile(const fs::path &from, const fs::path &to, std::string &why) {
#if defined(_WIN32)
    if (MoveFileExA(from.string().c_str(), to.string().c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    why = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
#else
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return true;
    why = error.message();
    return false;
#endif
}

} // namespace

CardCode LoadCardCode(const fs::path &file) {
    std::error_code error;
    if (!fs::exists(file, error))
        return FreshCard(file, "no card state in");
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (!in || !std::getline(in, text))
        return FreshCard(file, "cannot read the card state in");
    char extra;
    if (text.size() != 8 || in.get(extra))
        return FreshCard(file, "corrupt card state (expected eight hex digits) in");
    CardCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return FreshCard(file, "corrupt card state (expected eight hex digits) in");
        code[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return code;
}

bool SaveCardCode(const fs::path &file, const CardCode &code) {
    char text[10];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X\n", code[0], code[1], code[2], code[3]);
    std::error_code error;
    if (file.has_parent_path())
        fs::create_directories(file.parent_path(), error);
    // Written beside the file and renamed over it, so a failed save never
    // leaves half a card behind.
    const fs::path temporary = fs::path(file).concat(".new");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text, 9);
        out.close();
        if (!out) {
            std::fprintf(stderr, "simulated reader: cannot save the card state to %s\n",
                         file.string().c_str());
            fs::remove(temporary, error);
            return false;
        }
    }
    std::string why;
    if (!ReplaceFile(temporary, file, why)) {
        std::fprintf(stderr, "simulated reader: cannot save the card state to %s: %s\n",
                     file.string().c_str(), why.c_str());
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// A file named ACSR2032.DLL that is there but does not load: the box stays
// as the missing file's, and one line says which file and what the system
// said, with the cure for a library of the other architecture on Windows.
#include "card/CardAccess.h"
#include "card/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The folder the tool's loader looks in first: the executable's own (on
// Linux through LD_LIBRARY_PATH, which the test sets to it).
fs::path ExecutableFolder() {
#if defined(_WIN32)
    wchar_t file[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, file, MAX_PATH);
    return fs::path(std::wstring(file, length)).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

std::string Utf8(const fs::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(LibraryLoadFailure, AFileThatDoesNotLoadIsNamedWithTheSystemsWords) {
    const fs::path file = ExecutableFolder() / "ACSR2032.DLL";
    {
        std::ofstream out(file, std::ios::binary);
#if defined(_WIN32)
        // The headers of a library of the other architecture, and no more.
        std::string image(0x80, '\0');
        image[0] = 'M';
        image[1] = 'Z';
        image[0x3C] = 0x40;
        image.replace(0x40, 4, std::string("PE\0\0", 4));
#if defined(_WIN64)
        image[0x44] = 0x4C, image[0x45] = 0x01; // i386
#else
        image[0x44] = 0x64, image[0x45] = static_cast<char>(0x86); // x86-64
#endif
        out << image;
#else
        out << "not a library\n";
#endif
    }
    ::testing::internal::CaptureStderr();
    TReaderLibrary library;
    EXPECT_FALSE(library.Load());
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string reason = dynlib::LastError();
    fs::remove(file);
    ASSERT_NE(reason, "");
    EXPECT_NE(said.find(reason), std::string::npos) << said;
#if defined(_WIN32)
    EXPECT_NE(said.find("the reader library '" + Utf8(file) + "' is there but cannot be loaded: "),
              std::string::npos)
        << said;
#if defined(_WIN64)
    EXPECT_NE(said.find("; it is a 32-bit library, which only the 32-bit build of the tool (x86) "
                        "can load: use that build"),
              std::string::npos)
        << said;
#else
    EXPECT_NE(said.find("; it is a 64-bit library, which only the 64-bit build of the tool (x64) "
                        "can load: use that build"),
              std::string::npos)
        << said;
#endif
#else
    EXPECT_NE(said.find("the reader library cannot be loaded: " + Utf8(file) + ": "),
              std::string::npos)
        << said;
#endif
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    // The system's text with its insert filled ("%1 is not a valid Win32
    // application" names the file).
    EXPECT_EQ(said.find("%1"), std::string::npos) << said;

    // No file at all: the box says so, and no line.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(library.Load());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace

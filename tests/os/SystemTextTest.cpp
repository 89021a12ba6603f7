// The system's words for an error code, as one line of ours.
#include "os/SystemText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Checks that a system message comes out as one trimmed line: a table of raw messages goes through
// os::OneLine, then real error codes go through os::SystemText, which is compared with
// os::SystemWords on Windows and with strerror elsewhere.
TEST(SystemText, TheSystemsLineEndSpacesAndFullStopAreDropped) {
    const struct {
        const char *words, *line;
    } cases[] = {
        {"The system cannot find the file specified.\r\n",
         "The system cannot find the file specified"},
        {"Access is denied.  \r\n", "Access is denied"},
        {"No such file or directory", "No such file or directory"},
        {"e.g. inside. stays\n", "e.g. inside. stays"},
        {"...\r\n", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(os::OneLine(c.words), c.line) << c.words;
}

#if defined(_WIN32)
TEST(SystemText, TheSystemsWordsAreOneLineOrTheNumber) {
    const std::string words = os::SystemWords(ERROR_FILE_NOT_FOUND);
    // Stops the test here on failure, because back() on an empty string is undefined.
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
    EXPECT_NE(words.back(), '.') << words;
    EXPECT_EQ(os::SystemText(ERROR_FILE_NOT_FOUND), words);
    // A code the system has no words for.
    EXPECT_EQ(os::SystemWords(0x2000FFFF), "");
    // With no words to show, SystemText gives the code in decimal: 0x2000FFFF is 536870912 + 65535
    // = 536936447.
    EXPECT_EQ(os::SystemText(0x2000FFFF), "error 536936447");
}
#else
TEST(SystemText, TheSystemsWordsAreTheCLibrarys) {
    for (const int error : {ENOENT, EACCES, ENOTDIR, ELOOP})
        EXPECT_EQ(os::SystemText(error), std::strerror(error));
}
#endif

} // namespace

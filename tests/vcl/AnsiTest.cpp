// The window hands its texts to Windows through the system's code page 1252
// and takes typed text back through the shared table: both must agree on
// every byte, whatever code page the system runs with.
#include "vcl/Ansi.h"
#include "vcl/win32/Ansi.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiTest, TheSystemsCodePageAndTheTableAgreeOnEveryByte) {
    for (int byte = 1; byte < 256; ++byte) {
        const AnsiString one(1, static_cast<char>(byte));
        const std::wstring shown = Wide(one);
        ASSERT_EQ(shown.size(), 1u) << byte;
        EXPECT_EQ(static_cast<char16_t>(shown[0]), AnsiToUtf16(one)[0]) << byte;
        EXPECT_EQ(Ansi(shown), one) << byte;
    }
}

} // namespace

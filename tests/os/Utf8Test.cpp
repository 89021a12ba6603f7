// Which bytes are UTF-8, and what each conversion makes of them.
#include "os/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs byte strings through the UTF-8 check and the conversions to and from UTF-16. One table
// gives each input its verdict and its UTF-16 form, and well-formed rows are also converted back.
// Separate tests cover measuring a single sequence, lone surrogates and, on Windows, wide strings.
struct Case {
    const char *name;
    std::string bytes;
    bool utf8;
    std::u16string utf16; // each byte outside a well-formed sequence a U+FFFD
};

// The row with a NUL gives its length of 3, since a string built from the bare literal would end
// at the NUL. The C3 byte and the A after it are separate literals because A is a hex digit and
// would be taken into the escape.
const Case cases[] = {
    {"empty", "", true, u""},
    {"ASCII", "AC_Open 1234", true, u"AC_Open 1234"},
    {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
     u"\u00E9\u20AC\U0001F600"},
    {"the last code point", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
    {"a NUL inside", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
    {"stray continuation byte", "a\x80z", false, u"a\uFFFDz"},
    {"overlong slash, two bytes", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
    {"overlong slash, three bytes", "\xE0\x80\xAF", false, u"\uFFFD\uFFFD\uFFFD"},
    {"a surrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"cut short at the end", "x\xE2\x82", false, u"x\uFFFD\uFFFD"},
    {"a lead byte before ASCII",
     "\xC3"
     "A",
     false, u"\uFFFDA"},
    {"Windows-1252 e acute", "caf\xE9", false, u"caf\uFFFD"},
};

TEST(Utf8, EachCaseIsCheckedAndConverted) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os::IsUtf8(c.bytes), c.utf8);
        EXPECT_EQ(os::Utf8ToUtf16(c.bytes), c.utf16);
        // Well-formed text comes back byte for byte.
        if (c.utf8) {
            // Ill-formed rows can't make the trip back: the E9 in "caf\xE9" becomes U+FFFD, which
            // is EF BF BD in UTF-8.
            EXPECT_EQ(os::Utf16ToUtf8(c.utf16), c.bytes);
        }
    }
}

TEST(Utf8, ASequenceIsMeasuredWhereItStarts) {
    // Offset 0 holds the a, 1 to 3 the euro sign and 4 a stray continuation byte; a result of 0
    // means no sequence starts there.
    const std::string text = "a\xE2\x82\xAC\x80";
    char32_t codePoint = 0;
    EXPECT_EQ(os::Utf8SequenceAt(text, 0, codePoint), 1u);
    EXPECT_EQ(codePoint, U'a');
    EXPECT_EQ(os::Utf8SequenceAt(text, 1, codePoint), 3u);
    EXPECT_EQ(codePoint, U'\u20AC');
    EXPECT_EQ(os::Utf8SequenceAt(text, 2, codePoint), 0u); // inside the euro sign
    EXPECT_EQ(os::Utf8SequenceAt(text, 4, codePoint), 0u);
}

TEST(Utf8, ALoneSurrogateBecomesTheReplacementCharacter) {
    EXPECT_EQ(os::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(os::Utf16ToUtf8(u"x\xDC00"), "x\xEF\xBF\xBD");
    // High then low: one character, not two replacements.
    EXPECT_EQ(os::Utf16ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

#if defined(_WIN32)
TEST(Utf8, TheSystemsWideStringsAreUtf16) {
    const std::string utf8 = "C:\\Users\\\xC3\x89l\xC3\xA9onore\\\xF0\x9F\x98\x80";
    // A Windows wchar_t has 16 bits, so the last character takes two units here and four bytes in
    // UTF-8.
    const std::wstring wide = L"C:\\Users\\\u00C9l\u00E9onore\\\U0001F600";
    EXPECT_EQ(os::WideOf(utf8), wide);
    EXPECT_EQ(os::Utf8Of(wide), utf8);
}
#endif

} // namespace

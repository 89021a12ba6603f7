// The one conversion between typed text and a code's Windows-1252 bytes,
// shared by the window and the command line.
#include "os/Windows1252.h"

#include <gtest/gtest.h>

namespace {

using os::Utf16ToWindows1252;
using os::Windows1252ToUtf16;

// Converts typed UTF-16 to Windows-1252 bytes and those bytes back again, comparing both results
// with a table. A second test goes the other way, from single bytes to text and back, so the two
// conversions are held to agree.
struct Case {
    const char *name;
    std::u16string typed;
    std::string bytes;
    std::u16string shown; // the bytes read back
};

// Each code point without a byte of its own gives one "?", not one per UTF-16 unit: the emoji's
// surrogate pair gives one, and the emoji with its variation selector gives two.
const Case cases[] = {
    {"ascii", u"5678", "5678", u"5678"},
    {"accents", u"\u00E9 \u00E0", "\xE9 \xE0", u"\u00E9 \u00E0"},
    {"euro sign", u"\u20AC", "\x80", u"\u20AC"},
    {"outside the code page", u"\u0101", "?", u"?"},
    {"outside the basic plane", u"a\U0001F600b", "a?b", u"a?b"},
    {"the substitute itself", u"\u001A", "\x1A", u"\u001A"},
    {"emoji and variation selector", u"\U0001F600\uFE0FAB", "??AB", u"??AB"},
    {"zero-width space", u"\u200B\u4E2DAB", "??AB", u"??AB"},
    {"right-to-left override", u"\u202EABC", "?ABC", u"?ABC"},
    {"joiner and grapheme joiner", u"a\u200D\u034Fb", "a??b", u"a??b"},
    {"lone surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b", u"a?b"},
    {"look-alike", u"\uFF21", "?", u"?"},
};

TEST(Windows1252Test, OneWindows1252BytePerCodePointAndBack) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Utf16ToWindows1252(c.typed);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(Windows1252ToUtf16(bytes), c.shown);
    }
}

TEST(Windows1252Test, EveryByteReadsBackAsItself) {
    // The range includes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, to which Windows-1252 assigns no
    // character; they too must give one unit and come back unchanged.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::u16string shown = Windows1252ToUtf16(one);
        ASSERT_EQ(shown.size(), 1u) << byte;
        EXPECT_EQ(Utf16ToWindows1252(shown), one) << byte;
    }
}

} // namespace

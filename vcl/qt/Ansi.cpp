#include "Widgets.h"

#include "vcl/Ansi.h"

namespace {

// Windows-1252 is Latin-1 but for 0x80-0x9F. There five bytes have no
// character and stand for the control of the same number, as the system's
// converter takes them both ways. A table of our own: the toolkit's
// converter goes through ICU and its data, a cost at every start.
constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t CharacterOf(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? High[byte - 0x80] : char16_t(byte);
}

} // namespace

int AnsiByteOf(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    // Only an exact match: no look-alike in place of the character.
    for (int i = 0; i < 32; ++i)
        if (High[i] == codePoint)
            return 0x80 + i;
    return -1;
}

std::u16string AnsiToUtf16(const AnsiString &text) {
    std::u16string decoded(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        decoded[i] = CharacterOf(static_cast<unsigned char>(text[i]));
    return decoded;
}

QString AnsiToQString(const AnsiString &text) {
    QString decoded(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < text.size(); ++i)
        decoded[static_cast<qsizetype>(i)] = QChar(CharacterOf(static_cast<unsigned char>(text[i])));
    return decoded;
}

AnsiString QStringToAnsi(const QString &text) {
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

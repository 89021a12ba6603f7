#include "Widgets.h"

#include "vcl/Ansi.h"

#include <QStringConverter>

namespace {
// What Qt's converter writes for a character the code page lacks.
constexpr char ConverterSubstitute = 0x1A;
} // namespace

int AnsiByteOf(char32_t codePoint) {
    const QString character = QString::fromUcs4(&codePoint, 1);
    QStringEncoder encoder("windows-1252");
    const QByteArray encoded = encoder.encode(character);
    if (encoder.hasError() || encoded.size() != 1 ||
        (encoded[0] == ConverterSubstitute && codePoint != 0x1A))
        return -1;
    // Only an exact match: no look-alike in place of the character.
    QStringDecoder decoder("windows-1252");
    if (decoder.decode(encoded) != character)
        return -1;
    return static_cast<unsigned char>(encoded[0]);
}

std::u16string AnsiToUtf16(const AnsiString &text) {
    const QString decoded = AnsiToQString(text);
    return std::u16string(reinterpret_cast<const char16_t *>(decoded.utf16()),
                          static_cast<std::size_t>(decoded.size()));
}

QString AnsiToQString(const AnsiString &text) {
    QStringDecoder decoder("windows-1252");
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

AnsiString QStringToAnsi(const QString &text) {
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

/*
 * Converts between Windows-1252 text and QString, one character per byte on the way in.
 */
#include "Ansi.h"

#include "vcl/Ansi.h"

QString AnsiToQString(const AnsiString &text) {
    QString decoded(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    // Through unsigned char, byte 0xE9 is looked up as 233, not as -23.
    for (std::size_t i = 0; i < text.size(); ++i)
        decoded[static_cast<qsizetype>(i)] =
            QChar(os::Windows1252CharacterOf(static_cast<unsigned char>(text[i])));
    return decoded;
}

AnsiString QStringToAnsi(const QString &text) {
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

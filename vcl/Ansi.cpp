#include "Ansi.h"

#include <QList>
#include <QString>
#include <QStringConverter>

namespace {
// What Qt's converter writes for a character the code page lacks.
constexpr char ConverterSubstitute = 0x1A;
} // namespace

QString AnsiToQString(const AnsiString &text) {
    QStringDecoder decoder("windows-1252");
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

AnsiString QStringToAnsi(const QString &text) {
    QStringEncoder encoder("windows-1252");
    const QByteArray encoded = encoder.encode(text);
    AnsiString bytes(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    // One byte per character (a surrogate pair is one character): where the
    // converter put its substitute for anything but U+001A itself, put '?'.
    const QList<uint> characters = text.toUcs4();
    if (static_cast<std::size_t>(characters.size()) != bytes.size())
        return bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == ConverterSubstitute && characters[static_cast<qsizetype>(i)] != 0x1A)
            bytes[i] = '?';
    return bytes;
}

/*
 * Wraps a named Qt resource in a byte array without copying it.
 */
#include "Resources.h"

#include "Ansi.h"

#include <QByteArray>
#include <QResource>

QByteArray ResourceBytes(const AnsiString &name) {
    const QResource resource(QStringLiteral(":/") + AnsiToQString(name));
    // data() gives a compressed entry's bytes as stored, so such an entry is refused too.
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        throw Exception("Ressource introuvable : " + name);
    return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                   static_cast<qsizetype>(resource.size()));
}

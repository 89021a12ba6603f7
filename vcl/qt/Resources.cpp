/*
 * Finds a name under the root of the Qt resources and returns a view of its bytes, not a copy.
 */
#include "vcl/Resources.h"

#include "Ansi.h"

#include <QResource>

std::span<const std::uint8_t> ResourceBytes(const AnsiString &name) {
    const QResource resource(QStringLiteral(":/") + AnsiToQString(name));
    // A compressed entry is refused too, as data() would give its packed bytes.
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        throw Exception("Ressource introuvable : " + name);
    return {resource.data(), static_cast<std::size_t>(resource.size())};
}

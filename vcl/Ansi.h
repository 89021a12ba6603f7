// Conversion between the tool's 8-bit Windows-1252 texts and Qt's strings.
#pragma once

#include "System.h"

class QString;

// Each byte shown as its Windows-1252 character.
QString AnsiToQString(const AnsiString &text);

// Each character as its Windows-1252 byte; one the code page cannot hold is
// sent as '?', as Windows does.
AnsiString QStringToAnsi(const QString &text);

// The tool's Windows-1252 texts as Qt's strings, by the layer's rules
// (vcl/Ansi.h). For the backend and its tests only.
#pragma once

#include "vcl/System.h"

#include <QString>

QString AnsiToQString(const AnsiString &text);
AnsiString QStringToAnsi(const QString &text);

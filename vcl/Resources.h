// Pictures and icons carried inside the program.
#pragma once

#include "System.h"

class QByteArray;

// The bytes of the resource of that name, without a copy. Throws Exception
// when the program carries no such resource.
QByteArray ResourceBytes(const AnsiString &name);

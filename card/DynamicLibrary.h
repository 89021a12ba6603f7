// The one seam between the card code and the system's library loader.
#pragma once

namespace dynlib {

// Loads a library by bare file name with the system's usual search (never the
// current directory). Returns null when it cannot be loaded.
void *Open(const char *fileName);

// Looks an entry up by exact name. Returns null when the library lacks it.
void *Find(void *library, const char *entryName);

// Why the last Open or Find failed, as the system words it ("" if unknown).
const char *LastError();

} // namespace dynlib

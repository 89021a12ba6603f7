// The one seam between the card code and the system's library loader.
#pragma once

#include <cstdint>
#include <string>

namespace dynlib {

// Loads a library by bare file name with the system's usual search (never the
// current directory). Returns null when it cannot be loaded.
void *Open(const char *fileName);

// Looks an entry up by exact name. Returns null when the library lacks it.
void *Find(void *library, const char *entryName);

// The file name (no folder) of the module that holds an address, as
// Windows-1252 bytes ('?' for what it cannot hold); "" when none does.
std::string ModuleNameAt(std::uintptr_t address);

// When a library of that bare name is there to be found but does not load
// (not a library, the other architecture, a missing dependency, a failing
// initialisation): one line, in UTF-8, saying which file and what the system
// said, with the cure when there is one. "" when none was found. Right after
// a failed Open.
std::string WhyNotLoaded(const char *fileName);

// Why the last Open or Find failed, as the system words it ("" if unknown).
const char *LastError();

} // namespace dynlib

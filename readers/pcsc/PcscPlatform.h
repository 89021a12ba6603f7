// What differs between PC/SC on Linux (pcsc-lite) and on Windows (winscard):
// the service's name in messages, the system's words for a result, reader
// names in UTF-8, and keeping this library loaded under its threads.
#pragma once

#include <winscard.h>

#include <string>

namespace pcsc {

inline constexpr DWORD AnyProtocol = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;

// "the service is not running", with what to do about it.
extern const char ServiceNotRunning[];
// "the service cannot be reached", with what to check.
extern const char ServiceUnreachable[];

// The system's own words for a result, in UTF-8; none when it has none.
std::string ResultWords(LONG result);

// The readers' names, each ending in a NUL, and an empty one at the end, in
// UTF-8; as SCardListReaders (with a null `names`, the size it needs).
LONG ListReaderNames(SCARDCONTEXT context, char *names, DWORD *size);

// SCardConnect, shared, to the reader of that UTF-8 name.
LONG ConnectReader(SCARDCONTEXT context, const char *reader, SCARDHANDLE *card, DWORD *protocol);

// A thread left running in a late call runs this library's code: keep it
// loaded until the process ends, whatever the tool unloads.
void KeepLoaded();

// The same while a worker waits for calls: one more reference to this
// library (null if none could be taken), and its release. The tool's own
// reference outlives every entry, so the release never unloads the code
// that makes it.
void *HoldLoaded();
void LetUnload(void *hold);

} // namespace pcsc

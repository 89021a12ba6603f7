// The system's own words for an error code, in UTF-8, as one line of ours:
// without the line break, spaces and full stop the system ends them with.
#pragma once

#include <string>

namespace os {

// An errno value on POSIX systems; on Windows, a GetLastError() code or an
// HRESULT-style result (a PC/SC one, say) as its 32 bits.
using ErrorCode = unsigned long;

// The system's words for `code`; "" when it has none.
std::string SystemWords(ErrorCode code);

// The same, or "error N" when the system has no words for it.
std::string SystemText(ErrorCode code);

// The system's words as our lines take them: the trailing line break,
// spaces and full stop dropped.
std::string OneLine(std::string words);

} // namespace os

// The system's words for an errno value.
#include "SystemText.h"

#include <system_error>

namespace os {

std::string SystemWords(ErrorCode code) {
    // The C library's words, as strerror gives them.
    return OneLine(std::system_category().message(static_cast<int>(code)));
}

} // namespace os

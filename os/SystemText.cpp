// What the two halves share: the words made one line, and the fallback.
#include "SystemText.h"

namespace os {

std::string OneLine(std::string words) {
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    return words;
}

std::string SystemText(ErrorCode code) {
    std::string words = SystemWords(code);
    return words.empty() ? "error " + std::to_string(code) : words;
}

} // namespace os

#include "ProgressLine.h"

namespace cli {

namespace {

std::size_t Characters(const std::string &utf8) {
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

// Spaces over what was there rather than a terminal's control sequence: the
// Windows console shows those as they are. Progress is a courtesy: a line
// that cannot be written is no failure of the run.
void ProgressLine::Show(const std::string &text) {
    if (!console_.errIsTerminal)
        return;
    const std::size_t length = Characters(text);
    const std::string padding(shown_ > length ? shown_ - length : 0, ' ');
    console_.err("\r" + text + padding + std::string(padding.size(), '\b'));
    shown_ = length;
}

void ProgressLine::Clear() {
    if (!console_.errIsTerminal || shown_ == 0)
        return;
    console_.err("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
}

} // namespace cli

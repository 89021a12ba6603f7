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
    const std::size_t padding = shown_ > length ? shown_ - length : 0;
    std::string line(1, '\r');
    line.append(text).append(padding, ' ').append(padding, '\b');
    console_.err(line);
    shown_ = length;
}

void ProgressLine::Clear() {
    if (!console_.errIsTerminal || shown_ == 0)
        return;
    std::string line(1, '\r');
    line.append(shown_, ' ').push_back('\r');
    console_.err(line);
    shown_ = 0;
}

} // namespace cli

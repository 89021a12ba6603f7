/*
 * Writes the commands' lines and turns a failed write into a status. Fail builds its line and
 * passes it to Say; Print reports a lost output on standard error.
 */
#include "CommandOutput.h"

#include "TerminalText.h"

#include <string_view>

namespace cli {

int Say(const Console &console, int status, const std::string &line) {
    if (!console.err(line) && status == Success)
        return OutputLost;
    return status;
}

int Fail(const Console &console, int status, const char *windowText, const std::string &what) {
    std::string line = std::string(Program) + ": ";
    if (windowText != nullptr) {
        std::string_view text(windowText);
        // The window's text is trimmed of padding spaces so it sits neatly inside the line.
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        line += CodeText(text) + ": ";
    }
    return Say(console, status, line + what + "\n");
}

int Print(const Console &console, const std::string &text) {
    if (console.out(text))
        return Success;
    // This result is ignored, since the status is already OutputLost.
    console.err(std::string(Program) + ": cannot write to standard output\n");
    return OutputLost;
}

std::string Quoted(const std::string &bytes) {
    return std::string(1, '"').append(CodeText(bytes)).append(1, '"');
}

} // namespace cli

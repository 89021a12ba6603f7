#include "CliCommand.h"

#include "TerminalText.h"

#include "card/DynamicLibrary.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace cli {

namespace {

constexpr char Program[] = "quorvaine-cli";

constexpr char Help[] =
    "Usage: quorvaine-cli read [--hex]\n"
    "       quorvaine-cli write CODE\n"
    "       quorvaine-cli --help\n"
    "\n"
    "Reads or writes the four-byte code of the card in the reader, through the\n"
    "reader library ACSR2032.DLL, as the Quorvaine window does.\n"
    "\n"
    "  read         print the card's code\n"
    "  read --hex   print its four bytes in hexadecimal\n"
    "  write CODE   write the first four characters of CODE (Windows-1252; '?'\n"
    "               for a character it lacks; a zero byte ends a shorter code),\n"
    "               then read the card back\n"
    "\n"
    "Exit status: 0 done, 2 bad command line, 3 no reader library, 4 no reader,\n"
    "5 no card session, 6 card command failed, 7 the card holds another code\n"
    "after a write.\n";

struct Command {
    enum class Kind { Help, Read, Write } kind = Kind::Help;
    bool hex = false;
    std::string code; // UTF-8, as typed
};

std::optional<Command> Parse(const std::vector<std::string> &arguments, std::string &problem) {
    Command command;
    std::vector<std::string> words;
    bool optionsEnd = false;
    for (const std::string &argument : arguments) {
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            words.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--help" || argument == "-h") {
            return Command{};
        } else if (argument == "--hex") {
            command.hex = true;
        } else {
            problem = "unknown option " + argument;
            return std::nullopt;
        }
    }
    if (words.empty()) {
        problem = "no command given";
        return std::nullopt;
    }
    if (words[0] == "read" && words.size() == 1) {
        command.kind = Command::Kind::Read;
        return command;
    }
    if (words[0] == "write" && words.size() == 2 && !command.hex) {
        command.kind = Command::Kind::Write;
        command.code = words[1];
        return command;
    }
    if (words[0] == "read" || words[0] == "write")
        problem =
            words[0] == "read" ? "read takes no argument" : "write takes one CODE and no --hex";
    else
        problem = "unknown command " + words[0];
    return std::nullopt;
}

// One line on standard error: the window's text for the failure when it has
// one, then what failed in the operator's words.
int Fail(const Console &console, int status, const char *windowText, const std::string &what) {
    std::string line = std::string(Program) + ": ";
    if (windowText != nullptr) {
        std::string_view text(windowText);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        line += CodeText(text) + ": ";
    }
    console.err(line + what + "\n");
    return status;
}

std::string Hex(const std::uint8_t *bytes) {
    char text[3 * CodeLength];
    for (int i = 0; i < CodeLength; ++i)
        std::snprintf(text + 3 * i, 4, i + 1 < CodeLength ? "%02X " : "%02X", bytes[i]);
    return text;
}

// What the card holds after a write of `bytes`: its first four, up to the zero
// that ends a shorter code.
std::string Expected(const std::string &bytes) {
    std::string expected = bytes.substr(0, CodeLength);
    return expected.substr(0, expected.find('\0'));
}

std::string Quoted(const std::string &bytes) {
    return std::string(1, '"').append(CodeText(bytes)).append(1, '"');
}

} // namespace

bool LoadReaderLibrary(TReaderLibrary &library, std::string &why) {
    if (!library.Load()) {
        why = dynlib::LastError();
        return false;
    }
    library.Bind();
    return true;
}

int Run(const std::vector<std::string> &arguments, const LibraryLoader &load,
        const Console &console) {
    std::string problem;
    const std::optional<Command> command = Parse(arguments, problem);
    if (!command) {
        console.err(std::string(Program) + ": " + problem +
                    " (quorvaine-cli --help tells how to use it)\n");
        return Usage;
    }
    if (command->kind == Command::Kind::Help) {
        console.out(Help);
        return Success;
    }

    TCardAccess card;
    std::string why;
    if (!load(card.Library, why))
        return Fail(console, NoLibrary, CardTexts::LibraryMissing,
                    "no reader library to load" + (why.empty() ? std::string() : " (" + why + ")"));
    bool failed = false;
    card.OnFailure = [&failed](const std::string &) { failed = true; };

    // 1. The reader: nothing to close when it did not open.
    card.OpenReader();
    if (failed)
        return Fail(console, NoReader, CardTexts::ReaderMissing,
                    "the reader library could not open a reader; is it plugged in?");
    // 2. The session; from here on the session is ended and the reader
    // closed, whatever happens.
    card.StartSession();
    if (failed) {
        card.CloseReader();
        return Fail(console, NoSession, CardTexts::SessionFailed,
                    "the card session did not start; is a card in the reader?");
    }
    // 3. The command.
    if (command->kind == Command::Kind::Read) {
        const std::string code = card.ReadCode();
        card.CloseReader();
        if (failed)
            return Fail(console, CardFailed, CardTexts::CardMissing,
                        "reading the card's code failed");
        console.out((command->hex ? Hex(card.Apdu.ReplyData) : CodeText(code)) + "\n");
        return Success;
    }
    const std::string bytes = CodeBytes(command->code);
    card.WriteCode(bytes);
    if (failed) {
        card.CloseReader();
        return Fail(console, CardFailed, CardTexts::CardMissing,
                    "writing the code to the card failed");
    }
    const std::string held = card.ReadCode();
    card.CloseReader();
    if (failed)
        return Fail(console, CardFailed, CardTexts::CardMissing,
                    "reading the card back after the write failed");
    if (held != Expected(bytes))
        return Fail(console, WrongCode, nullptr,
                    "the card holds " + Quoted(held) + " after writing " + Quoted(Expected(bytes)));
    return Success;
}

} // namespace cli

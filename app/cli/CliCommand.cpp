#include "CliCommand.h"

#include "TerminalText.h"

#include "card/DynamicLibrary.h"
#include "os/Hex.h"

#include <optional>
#include <string_view>

namespace cli {

namespace {

constexpr char Program[] = "quorvaine-cli";

constexpr char Help[] =
    "Usage: quorvaine-cli read [--hex]\n"
    "       quorvaine-cli write [--replace] CODE\n"
    "       quorvaine-cli --help\n"
    "\n"
    "Reads or writes the four-byte code of the card in the reader, through the\n"
    "reader library ACSR2032.DLL, as the Quorvaine window does.\n"
    "\n"
    "  read         print the card's code\n"
    "  read --hex   print its four bytes in hexadecimal\n"
    "  write CODE   write CODE, up to four characters that Windows-1252 holds\n"
    "               (a zero byte ends a shorter code), then read the card back;\n"
    "               any other CODE is refused and nothing is written\n"
    "  --replace    write any CODE as the window does: '?' for what Windows-1252\n"
    "               cannot hold, its first four characters; says so on stderr\n"
    "\n"
    "Exit status: 0 done, 2 bad command line or a code refused, 3 no reader\n"
    "library, 4 no reader, 5 no card session, 6 card command failed, 7 the card\n"
    "holds another code after a write, 8 the reader library faulted, 9 the output\n"
    "could not be written.\n";

struct Command {
    enum class Kind { Help, Read, Write } kind = Kind::Help;
    bool hex = false;
    bool replace = false;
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
        } else if (argument == "--replace") {
            command.replace = true;
        } else {
            problem = "unknown option " + argument;
            return std::nullopt;
        }
    }
    if (words.empty()) {
        problem = "no command given";
        return std::nullopt;
    }
    if (words[0] == "read" && words.size() == 1 && !command.replace) {
        command.kind = Command::Kind::Read;
        return command;
    }
    if (words[0] == "write" && words.size() == 2 && !command.hex) {
        command.kind = Command::Kind::Write;
        command.code = words[1];
        return command;
    }
    if (words[0] == "read" || words[0] == "write")
        problem = words[0] == "read" ? "read takes no argument and no --replace"
                                     : "write takes one CODE and no --hex";
    else
        problem = "unknown command " + words[0];
    return std::nullopt;
}

// One line on standard error. A line that cannot be written leaves a
// failure's status as it is (the status says what failed), and turns a
// success into OutputLost.
int Say(const Console &console, int status, const std::string &line) {
    if (!console.err(line) && status == Success)
        return OutputLost;
    return status;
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
    return Say(console, status, line + what + "\n");
}

// The program's output proper; when it cannot be written, a script must not
// take the missing text for the card's.
int Print(const Console &console, const std::string &text) {
    if (console.out(text))
        return Success;
    console.err(std::string(Program) + ": cannot write to standard output\n");
    return OutputLost;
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

// The stop requests, held from the reader's opening to its closing.
class StopHold {
public:
    explicit StopHold(const StopRequests &stop) : stop_(stop) {
        if (stop_.hold)
            stop_.hold();
    }
    ~StopHold() { Release(); }
    StopHold(const StopHold &) = delete;
    StopHold &operator=(const StopHold &) = delete;

    bool Pending() const { return stop_.pending && stop_.pending(); }
    // Once the reader is closed (or never opened).
    void Release() {
        if (released_)
            return;
        released_ = true;
        if (stop_.release)
            stop_.release();
    }

private:
    const StopRequests &stop_;
    bool released_ = false;
};

// The command on an open card, from the session on. A fault inside an entry
// leaves as a ReaderFault.
int Operate(TCardAccess &card, const Command &command, const std::string &bytes,
            const Console &console, StopHold &stop, bool &closing) {
    // From here on the session is ended and the reader closed, whatever
    // happens; a fault while closing is told apart from one before it.
    const auto close = [&] {
        closing = true;
        card.CloseReader();
        stop.Release();
    };
    // After each operation: a stop request that came during it ends the
    // command there.
    const auto stopped = [&] {
        if (!stop.Pending())
            return false;
        close();
        return true;
    };
    if (stopped())
        return Stopped;
    if (!card.StartSession()) {
        close();
        return Fail(console, NoSession, CardTexts::SessionFailed,
                    "the card session did not start; is a card in the reader?");
    }
    if (stopped())
        return Stopped;
    if (command.kind == Command::Kind::Read) {
        std::string code;
        const bool read = card.ReadCode(code);
        if (stopped())
            return Stopped;
        close();
        if (!read)
            return Fail(console, CardFailed, CardTexts::CardMissing,
                        "reading the card's code failed");
        const std::string shown =
            command.hex ? os::HexBytes({card.Apdu.ReplyData, CodeLength}) : CodeText(code);
        return Print(console, shown + "\n");
    }
    if (!card.WriteCode(bytes)) {
        close();
        return Fail(console, CardFailed, CardTexts::CardMissing,
                    "writing the code to the card failed");
    }
    if (stopped())
        return Stopped;
    std::string held;
    const bool read = card.ReadCode(held);
    if (stopped())
        return Stopped;
    close();
    if (!read)
        return Fail(console, CardFailed, CardTexts::CardMissing,
                    "reading the card back after the write failed");
    if (held != Expected(bytes))
        return Fail(console, WrongCode, nullptr,
                    "the card holds " + Quoted(held) + " after writing " + Quoted(Expected(bytes)));
    return Success;
}

// After a fault: the entries that did not fault end the session and close
// the reader, as far as they will. When the fault came while closing, only
// what was not called yet: after AC_EndSession, AC_Close; after AC_Close,
// nothing.
void CloseAfterFault(TCardAccess &card, bool closing, const ReaderFault &fault) {
    if (closing && fault.Entry() != "AC_EndSession")
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            card.CloseReader();
            return;
        } catch (const ReaderFault &) {
            // That entry is skipped from now on: the next attempt goes past it.
        }
    }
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
        const Console &console, const StopRequests &stopRequests) {
    std::string problem;
    const std::optional<Command> command = Parse(arguments, problem);
    if (!command)
        return Say(console, Usage,
                   std::string(Program) + ": " + problem +
                       " (quorvaine-cli --help tells how to use it)\n");
    if (command->kind == Command::Kind::Help)
        return Print(console, Help);

    // A code that would not reach the card as typed is refused before the
    // reader is touched, unless the window's way was asked for.
    std::string bytes;
    int status = Success;
    if (command->kind == Command::Kind::Write) {
        bytes = CodeBytes(command->code);
        if (const std::string why = WhyNotExact(command->code, CodeLength); !why.empty()) {
            if (!command->replace)
                return Say(console, Usage,
                           std::string(Program) + ": the code is refused and nothing is written: " +
                               why + " (--replace writes it as the window does)\n");
            status = Say(console, Success,
                         std::string(Program) + ": --replace: writing " + Quoted(Expected(bytes)) +
                             ", not the code as typed: " + why + "\n");
        }
    }

    TCardAccess card;
    std::string why;
    if (!load(card.Library, why))
        return Fail(console, NoLibrary, CardTexts::LibraryMissing,
                    "no reader library to load" + (why.empty() ? std::string() : " (" + why + ")"));
    bool opened = false, closing = false;
    StopHold stop(stopRequests);
    try {
        // The reader: nothing to close when it did not open.
        if (!card.OpenReader()) {
            stop.Release();
            return Fail(console, NoReader, CardTexts::ReaderMissing,
                        "the reader library could not open a reader; is it plugged in?");
        }
        opened = true;
        const int done = Operate(card, *command, bytes, console, stop, closing);
        return done == Success ? status : done;
    } catch (const ReaderFault &fault) {
        // Nothing known to close when the open itself faulted.
        if (opened)
            CloseAfterFault(card, closing, fault);
        stop.Release();
        return Fail(console, Fault, nullptr,
                    "the reader library faulted: " + CodeText(fault.what()));
    }
}

} // namespace cli

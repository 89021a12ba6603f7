/*
 * Turns a command line into one reader operation and an exit status. Run parses it and settles
 * what can be refused without hardware: the code's bytes, a run's codes and its journal. It then
 * loads the library, holds the stop requests, opens the reader and hands the card to Operate.
 * Operate closes the reader and lets the stop requests go before it returns; a ReaderFault skips
 * that and lands in Run, which closes what is left. The flags opened and closing tell that handler
 * how far things got.
 */
#include "CliCommand.h"

#include "CardCode.h"
#include "CardPresence.h"
#include "CommandOutput.h"
#include "ProgramCommand.h"
#include "TerminalText.h"
#include "WatchCommand.h"

#include "card/DynamicLibrary.h"
#include "os/Hex.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace cli {

namespace {

// The interval limits, the default and the exit statuses are spelled out by hand here, so a change
// to the constants or to Status has to be made in this text too.
constexpr char Help[] =
    "Usage: quorvaine-cli read [--hex]\n"
    "       quorvaine-cli write [--replace] CODE\n"
    "       quorvaine-cli watch [--hex] [--count N] [--interval MS]\n"
    "       quorvaine-cli program --journal FILE (--codes FILE | --first CODE --count N)\n"
    "                             [--interval MS] [--replace]\n"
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
    "  watch        print the code of each card put in, one line per card, until\n"
    "               N cards (--count) or a signal\n"
    "  program      give each card put in the next code of a run, read it back and\n"
    "               record it in the journal FILE (CSV); a code recorded as done\n"
    "               is never written again: run the same command again to resume\n"
    "  --codes FILE the run's codes, one per line (# lines and blank lines skipped)\n"
    "  --first CODE the run's codes counted up from CODE's last digits, N of them\n"
    "  --interval MS\n"
    "               how often, in milliseconds, the reader is asked for a card:\n"
    "               20 to 5000, 200 if not given\n"
    "\n"
    "Exit status: 0 done, 2 bad command line or a code refused, 3 no reader\n"
    "library, 4 no reader, 5 no card session, 6 card command failed, 7 the card\n"
    "holds another code after a write, 8 the reader library faulted, 9 the output\n"
    "could not be written, 10 the journal could not be opened, read or written,\n"
    "11 the journal is in use by another run.\n";

// What Parse hands to Run. The default kind is Help, so an untouched Command means "print the
// help".
struct Command {
    enum class Kind { Help, Read, Write, Watch, Program } kind = Kind::Help;
    bool hex = false;
    bool replace = false;
    std::string code; // UTF-8, as typed
    // Stays 0 when --count is not given; a given count is at least 1, so the two cannot be
    // confused.
    long long count = 0;
    int interval = DefaultIntervalMs;
    ProgramOptions program;
};

// A whole decimal number within [lowest, highest], or nothing.
std::optional<long long> Number(const std::string &text, long long lowest, long long highest) {
    // The digit test refuses signs, spaces and fractions, and the 12-character limit keeps
    // std::stoll from overflowing, which would throw. Leading zeros count towards the 12.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long value = std::stoll(text);
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Works in two passes: the loop sorts the arguments into flags, valued options and words, in
// whatever order they come, then the verb decides which of them it accepts. When nothing is
// returned, problem holds the reason that Run prints.
std::optional<Command> Parse(const std::vector<std::string> &arguments, std::string &problem) {
    Command command;
    std::vector<std::string> words;
    std::map<std::string, std::string> values; // --count N, --journal FILE...
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // An empty argument and a lone "-" count as words. After "--" everything does, which is
        // how a code that begins with a dash is written: write -- -12.
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            words.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--help" || argument == "-h") {
            // A fresh Command drops what was gathered so far, so help wins over a missing or wrong
            // verb. A mistake that stands before --help is still reported first.
            return Command{};
        } else if (argument == "--hex") {
            command.hex = true;
        } else if (argument == "--replace") {
            command.replace = true;
        } else if (argument == "--count" || argument == "--interval" || argument == "--journal" ||
                   argument == "--codes" || argument == "--first") {
            if (i + 1 == arguments.size()) {
                problem = argument + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken as the value even if it begins with a dash, and ++i keeps
            // the loop from reading it again. emplace leaves an existing key alone, which is how a
            // repeated option is noticed.
            if (!values.emplace(argument, arguments[++i]).second) {
                problem = argument + " is given twice";
                return std::nullopt;
            }
        } else {
            problem = "unknown option " + argument;
            return std::nullopt;
        }
    }
    if (words.empty()) {
        problem = "no command given";
        return std::nullopt;
    }
    const std::string &verb = words[0];
    // Refuses the first given option that is not in the list and names it in problem, so callers
    // just return.
    const auto only = [&](std::initializer_list<const char *> allowed) {
        for (const auto &[option, value] : values)
            if (std::find_if(allowed.begin(), allowed.end(), [&](const char *name) {
                    return option == name;
                }) == allowed.end()) {
                problem = verb + " takes no " + option;
                return false;
            }
        return true;
    };
    // The verb and its whole shape are tested together; a read or write that does not fit falls
    // through to the shared usage message below.
    if (verb == "read" && words.size() == 1 && !command.replace && values.empty()) {
        command.kind = Command::Kind::Read;
        return command;
    }
    if (verb == "write" && words.size() == 2 && !command.hex && values.empty()) {
        command.kind = Command::Kind::Write;
        command.code = words[1];
        return command;
    }
    if (verb == "read" || verb == "write") {
        problem = verb == "read" ? "read takes no argument and no --replace"
                                 : "write takes one CODE and no --hex";
        return std::nullopt;
    }
    if (verb != "watch" && verb != "program") {
        problem = "unknown command " + verb;
        return std::nullopt;
    }
    // There is at least one word here, so a size other than 1 means words[1] exists and can be
    // named.
    if (words.size() != 1) {
        problem = verb + " takes no argument: " + words[1];
        return std::nullopt;
    }
    if (values.count("--interval")) {
        const auto interval = Number(values["--interval"], ShortestIntervalMs, LongestIntervalMs);
        if (!interval) {
            problem = "--interval takes milliseconds from " + std::to_string(ShortestIntervalMs) +
                      " to " + std::to_string(LongestIntervalMs);
            return std::nullopt;
        }
        // The range check has capped the value at LongestIntervalMs, so the cast to int loses
        // nothing.
        command.interval = static_cast<int>(*interval);
    }
    if (values.count("--count")) {
        const auto count = Number(values["--count"], 1, 1000000000);
        if (!count) {
            problem = "--count takes a number of cards from 1";
            return std::nullopt;
        }
        command.count = *count;
    }
    if (verb == "watch") {
        if (command.replace) {
            problem = "watch takes no --replace";
            return std::nullopt;
        }
        if (!only({"--count", "--interval"}))
            return std::nullopt;
        command.kind = Command::Kind::Watch;
        return command;
    }
    if (command.hex) {
        problem = "program takes no --hex";
        return std::nullopt;
    }
    if (!only({"--count", "--interval", "--journal", "--codes", "--first"}))
        return std::nullopt;
    if (!values.count("--journal")) {
        problem = "program needs --journal FILE";
        return std::nullopt;
    }
    const bool list = values.count("--codes") != 0;
    // Either half of the pair counts as a sequence. So --codes F --count 5 makes both flags true
    // and is refused, --count 5 alone fails for want of --first, and giving neither leaves both
    // false, which is refused too.
    const bool sequence = values.count("--first") != 0 || values.count("--count") != 0;
    if (list == sequence || (sequence && !(values.count("--first") && values.count("--count")))) {
        problem = "program takes either --codes FILE or --first CODE --count N";
        return std::nullopt;
    }
    command.kind = Command::Kind::Program;
    // values[] gives an empty string for an option that was not given: a list run carries no first
    // code and a count of 0, a counted run carries no list file.
    command.program = {values["--journal"], list ? values["--codes"] : std::string(),
                       values["--first"], command.count, command.replace};
    return command;
}

// The stop requests, held from the reader's opening to its closing.
class StopHold {
public:
    // Keeps a reference, so the StopRequests must outlive this object.
    explicit StopHold(const StopRequests &stop) : stop_(stop) {
        if (stop_.hold)
            stop_.hold();
    }
    // Covers the ways out that did not call Release, an exception among them.
    ~StopHold() { Release(); }
    StopHold(const StopHold &) = delete;
    StopHold &operator=(const StopHold &) = delete;

    bool Pending() const { return stop_.pending && stop_.pending(); }
    // Once the reader is closed (or never opened).
    void Release() {
        if (released_)
            return;
        // Set before the callback runs, so a second call, from the destructor or from the fault
        // handler, does nothing.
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
            ProgramCommand *program, const Console &console, StopHold &stop, bool &closing) {
    // From here on the session is ended and the reader closed, whatever
    // happens; a fault while closing is told apart from one before it.
    const auto close = [&] {
        // Set before CloseReader so that a fault thrown inside it is known in Run as one that came
        // while closing. In that case Release is not reached here; Run calls it after its own
        // attempt to close.
        closing = true;
        card.CloseReader();
        stop.Release();
    };
    // After each operation: a stop request that came during it ends the
    // command there.
    const auto stopped = [&] {
        // When this gives true the reader is already closed, so the caller must return at once and
        // leave the card alone.
        if (!stop.Pending())
            return false;
        close();
        return true;
    };
    // The commands that wait for cards: the stop requests are asked between
    // two looks at the reader, and between two cards.
    if (command.kind == Command::Kind::Watch || command.kind == Command::Kind::Program) {
        // The presence is given the same pending test, so a stop ends its waits. A stop makes them
        // return false; it does not throw, and the close below is still reached.
        CardPresence presence(card, std::chrono::milliseconds(command.interval),
                              [&stop] { return stop.Pending(); });
        // program is set whenever the kind is Program, because Run prepares it before the reader
        // is opened.
        const int status = command.kind == Command::Kind::Watch
                               ? Watch(presence, console, command.hex, command.count)
                               : program->Run(card, presence);
        close();
        return status;
    }
    if (stopped())
        return Stopped;
    if (!card.StartSession()) {
        // The reader is open even though no session started, so it is closed before the failure is
        // told.
        close();
        return Fail(console, NoSession, CardTexts::SessionFailed,
                    "the card session did not start; is a card in the reader?");
    }
    if (stopped())
        return Stopped;
    if (command.kind == Command::Kind::Read) {
        std::string code;
        // The result is kept and the stop request asked first: a stop that came during the read
        // ends the command silently, even if the read failed.
        const bool read = card.ReadCode(code);
        if (stopped())
            return Stopped;
        close();
        if (!read)
            return Fail(console, CardFailed, CardTexts::CardMissing,
                        "reading the card's code failed");
        // --hex shows all four reply bytes, zeros and what follows them included, while the plain
        // form shows the code as text. A card holding "AB" and two zeros gives 41 42 00 00 in
        // hexadecimal but AB as text.
        const std::string shown =
            command.hex ? os::HexBytes({card.Apdu.ReplyData, CodeLength}) : CodeText(code);
        return Print(console, shown + "\n");
    }
    if (!card.WriteCode(bytes)) {
        close();
        return Fail(console, CardFailed, CardTexts::CardMissing,
                    "writing the code to the card failed");
    }
    // A stop at this point leaves the code written but not read back.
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
    // Compared with what four bytes can hold, not with what was sent: after writing "ABCDE" with
    // --replace, a card that reads "ABCD" is right.
    if (held != HeldAfterWriting(bytes))
        return Fail(console, WrongCode, nullptr,
                    "the card holds " + Quoted(held) + " after writing " + Quoted(HeldAfterWriting(bytes)));
    return Success;
}

// After a fault: the entries that did not fault end the session and close
// the reader, as far as they will. When the fault came while closing, only
// what was not called yet: after AC_EndSession, AC_Close; after AC_Close,
// nothing.
void CloseAfterFault(TCardAccess &card, bool closing, const ReaderFault &fault) {
    // A fault in AC_EndSession leaves AC_Close still to call, so that one case goes on. A fault
    // before closing began goes on as well.
    if (closing && fault.Entry() != "AC_EndSession")
        return;
    // Two attempts are enough for two entries: if the first faults in AC_EndSession, the second
    // skips it and reaches AC_Close. A fault here is swallowed so that the one being handled is
    // the one reported.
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
        // Asked straight after the failed load, before another system call can replace the reason.
        why = dynlib::LastError();
        return false;
    }
    library.Bind();
    return true;
}

// The order matters: what can be refused from the command line alone comes first, then the
// library, then the hold on stop requests, then the reader. A refused command therefore returns
// without loading the library.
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
    // Becomes OutputLost when the --replace notice cannot be written. The write still goes ahead,
    // and this status is returned only if the card work itself succeeds.
    int status = Success;
    if (command->kind == Command::Kind::Write) {
        bytes = CodeBytes(command->code);
        if (const std::string why = WhyNotExact(command->code, CodeLength); !why.empty()) {
            if (!command->replace)
                return Say(console, Usage,
                           std::string(Program) + ": the code is refused and nothing is written: " +
                               why + " (--replace writes it as the window does)\n");
            // Says what the card will hold, not what was typed. For "ABCDE" the notice quotes
            // "ABCD", the same value the read-back is compared with.
            status = Say(console, Success,
                         std::string(Program) + ": --replace: writing " + Quoted(HeldAfterWriting(bytes)) +
                             ", not the code as typed: " + why + "\n");
        }
    }

    // A run's codes and its journal, before the reader is touched.
    std::unique_ptr<ProgramCommand> program;
    if (command->kind == Command::Kind::Program) {
        program = std::make_unique<ProgramCommand>(console);
        // Prepare's failure status is passed on as it is; no message is added here.
        if (const int prepared = program->Prepare(command->program); prepared != Success)
            return prepared;
    }

    TCardAccess card;
    std::string why;
    if (!load(card.Library, why))
        return Fail(console, NoLibrary, CardTexts::LibraryMissing,
                    "no reader library to load" + (why.empty() ? std::string() : " (" + why + ")"));
    bool opened = false, closing = false;
    // Made after the library has loaded, so a slow or failing load can still be interrupted. It
    // stands outside the try so that the handler can release it after closing the reader.
    StopHold stop(stopRequests);
    try {
        // The reader: nothing to close when it did not open.
        if (!card.OpenReader()) {
            // Released before the message, so a stop request that was held takes effect first.
            stop.Release();
            return Fail(console, NoReader, CardTexts::ReaderMissing,
                        "the reader library could not open a reader; is it plugged in?");
        }
        // Set only once OpenReader has returned true. A fault inside the open leaves it false, and
        // the handler then closes nothing.
        opened = true;
        const int done = Operate(card, *command, bytes, program.get(), console, stop, closing);
        // A failure on the card outranks a lost notice.
        return done == Success ? status : done;
    } catch (const ReaderFault &fault) {
        // Nothing known to close when the open itself faulted.
        if (opened)
            CloseAfterFault(card, closing, fault);
        // Does nothing if Operate had already released the requests.
        stop.Release();
        return Fail(console, Fault, nullptr,
                    "the reader library faulted: " + CodeText(fault.what()));
    }
}

} // namespace cli

/*
 * Gives a list of codes to cards one at a time, using a journal on disk to know which are already
 * on a card. Prepare must come first: it loads the codes, then opens the journal and marks what
 * its ok lines name. Run then waits for a card, hands it to OneCard and waits for it to leave,
 * until next_ passes the last code. done_ and next_ follow the list, while programmed_ is keyed by
 * what a card reads back, so that a card put in again is recognised. OneCard journals a result
 * before changing this state, so memory does not run ahead of the disk.
 */
#include "ProgramCommand.h"

#include "CodeList.h"
#include "CodeSequence.h"
#include "CommandOutput.h"
#include "Journal.h"
#include "ProgressLine.h"
#include "TerminalText.h"

#include "os/Hex.h"
#include "os/Utf8Path.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace cli {

namespace {

// `bytes` must point to at least four readable bytes; the length is not checked.
std::string HexOf(const std::uint8_t *bytes) { return os::HexBytes({bytes, 4}); }

// Hours are not wrapped into days: 3725 seconds give "1:02:05", and 90000 give "25:00:00".
std::string Duration(std::chrono::steady_clock::duration elapsed) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

} // namespace

int ProgramCommand::Prepare(const ProgramOptions &options) {
    started_ = std::chrono::steady_clock::now();
    // The codes come first because LoadJournal matches the journal against them, and because a bad
    // list then ends the command before a journal is made on disk.
    if (const int status = LoadCodes(options); status != Success)
        return status;
    return LoadJournal(options.journal);
}

int ProgramCommand::LoadCodes(const ProgramOptions &options) {
    CodeListResult codes;
    if (!options.codesFile.empty()) {
        std::ifstream file(os::PathOfUtf8(options.codesFile), std::ios::binary);
        const std::string text = file ? std::string(std::istreambuf_iterator<char>(file), {}) : "";
        if (!file.is_open() || file.bad())
            return Say(console_, Usage,
                       std::string(Program) + ": the codes' file " + options.codesFile +
                           " cannot be read; nothing is written\n");
        codes = ParseCodeList(text, options.replace);
        if (!codes.problem.empty())
            codes.problem = options.codesFile + ", " + codes.problem;
    } else {
        codes = MakeCodeSequence(options.first, options.count, options.replace);
    }
    if (!codes.problem.empty())
        return Say(console_, Usage,
                   std::string(Program) + ": " + codes.problem + "; nothing is written\n");
    codes_ = std::move(codes.codes);
    // One flag per code at the same index as in codes_; the rest of the class relies on the two
    // having equal length.
    done_.assign(codes_.size(), false);
    return Success;
}

int ProgramCommand::LoadJournal(const std::string &path) {
    const std::string named = std::string(Program) + ": the journal " + path;
    std::string why, text;
    switch (journal_.Open(path, why)) {
    case JournalFile::Opening::InUse:
        return Say(console_, JournalInUse,
                   named + " is in use by another run; nothing is written\n");
    case JournalFile::Opening::Failed:
        return Say(console_, JournalFailed, named + ": " + why + "; nothing is written\n");
    case JournalFile::Opening::Opened:
        break;
    }
    if (!journal_.ReadAll(text, why))
        return Say(console_, JournalFailed, named + ": " + why + "; nothing is written\n");
    const JournalContents contents = ParseJournal(text);
    if (!contents.problem.empty())
        return Say(console_, JournalFailed,
                   named + ", " + contents.problem + "; nothing is written\n");
    // Keyed by the typed form because that is what OneCard writes in the journal's code field. If
    // a code came twice, emplace would keep its first place.
    std::map<std::string, std::size_t> index; // a code as typed -> its place in the run
    for (std::size_t i = 0; i < codes_.size(); ++i)
        index.emplace(codes_[i].typed, i);
    // This check runs before the journal is cut or given a header, so a journal that belongs to
    // another run keeps its bytes.
    for (const JournalEntry &entry : contents.entries) {
        // Failed and skipped lines mark nothing: a code whose card failed is still due.
        if (entry.result != JournalResults::Ok)
            continue;
        const auto found = index.find(entry.code);
        if (found == index.end())
            return Say(console_, JournalFailed,
                       named + ", line " + std::to_string(entry.line) + ": " + entry.code +
                           " was programmed, and it is not one of this run's codes: is it "
                           "another run's journal? Nothing is written\n");
        done_[found->second] = true;
        programmed_[codes_[found->second].Held()] = {entry.code, entry.line};
    }
    if (contents.tornLine != 0) {
        if (const int status =
                Say(console_, Success,
                    named + ", line " + std::to_string(contents.tornLine) +
                        " is torn (the run ended while it was written) and is ignored: " +
                        CodeText(contents.tornText) + "\n");
            status != Success)
            return status;
        // The cut must come before anything is appended, or the next line would run on from the
        // torn text.
        if (!journal_.Truncate(contents.wholeBytes, why))
            return Say(console_, JournalFailed, named + ": " + why + "; nothing is written\n");
    }
    // After the cut, so that the header starts the file: if a crash left just "time,bef", there
    // are 0 whole bytes, the cut empties the file and the full header follows.
    if (!contents.hasHeader && !journal_.Append(JournalHeader, why))
        return Say(console_, JournalFailed, named + ": " + why + "; nothing is written\n");
    // Ok lines need not form an unbroken start of the list: with flags 1, 1, 0, 1 this stops at
    // index 2. When all are set, next_ equals the size and Run has no card to ask for.
    while (next_ < codes_.size() && done_[next_])
        ++next_;
    return Success;
}

std::size_t ProgramCommand::Left() const {
    std::size_t left = 0;
    for (const bool done : done_)
        left += !done;
    return left;
}

std::string ProgramCommand::Progress(const std::string &doing) const {
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() / 60;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", minutes > 0 ? programmedNow_ / minutes : 0.0);
    return "done " + std::to_string(codes_.size() - Left()) + "/" + std::to_string(codes_.size()) +
           ", left " + std::to_string(Left()) + ", failed " + std::to_string(failedNow_) + ", " +
           rate + " cards/min; " + doing;
}

// `lost` tells the operator what the journal now cannot: the state of the card in the reader.
// Callers return this status at once, before touching the run's state.
int ProgramCommand::Keep(const JournalEntry &entry, const std::string &lost) {
    std::string why;
    if (journal_.Append(JournalLine(entry), why))
        return Success;
    return Say(console_, JournalFailed,
               std::string(Program) + ": the journal cannot be written (" + why + "): " + lost +
                   "; the run stops here\n");
}

// Run ends on a status other than Success, so a skipped or failed card is reported with Success
// and the run goes on.
int ProgramCommand::OneCard(TCardAccess &card, const SensedCard &sensed) {
    JournalEntry entry;
    entry.time = UtcTime(std::chrono::system_clock::now());
    entry.beforeHex = HexOf(sensed.bytes.data());
    // A programmed card put back: its code stays its own.
    if (const auto put = programmed_.find(sensed.code); put != programmed_.end()) {
        entry.code = put->second.typed;
        // Nothing is written to this card, so its bytes after are its bytes before.
        entry.codeHex = entry.beforeHex;
        entry.result = JournalResults::Skipped;
        // The line number is there when the code came from the journal's earlier lines; 0 marks a
        // code written since this command started, and is left out.
        entry.detail = "programmed earlier in this run" +
                       (put->second.line ? " (line " + std::to_string(put->second.line) + ")"
                                         : std::string());
        if (const int status = Keep(entry, "that card was put back and is unchanged");
            status != Success)
            return status;
        ++skippedNow_;
        return Say(console_, Success,
                   std::string(Program) + ": this card holds " + Quoted(sensed.code) +
                       ", programmed earlier in this run: left as it is\n");
    }
    const CardCode &code = codes_[next_];
    entry.code = code.typed;
    std::string held;
    const bool written = card.WriteCode(code.bytes);
    // Taken from the card access's send buffer between the write and the read back, before
    // ReadCode can use that buffer for its own command.
    entry.codeHex = HexOf(reinterpret_cast<const std::uint8_t *>(card.Apdu.SendData));
    // No read is tried after a failed write, so `read` is false then too; the choice of detail
    // below therefore tests `written` first.
    const bool read = written && card.ReadCode(held);
    // A write that reports success is not enough: the card must read back as the code's Held()
    // form, the same form that keys programmed_.
    if (read && held == code.Held()) {
        entry.result = JournalResults::Ok;
        if (const int status = Keep(entry, "the card in the reader now holds " +
                                               Quoted(code.Held()) +
                                               ", which the journal does not say");
            status != Success)
            return status;
        done_[next_] = true;
        programmed_[code.Held()] = {code.typed, 0};
        ++programmedNow_;
        // Kept before next_ moves on, and counted from 1. With next_ at 2, index 3 already done
        // and five codes, the line says 3/5 and next_ becomes 4.
        const std::size_t number = next_ + 1;
        while (next_ < codes_.size() && done_[next_])
            ++next_;
        return Print(console_, std::to_string(number) + "/" + std::to_string(codes_.size()) + " " +
                                   CodeText(code.Held()) + " (was " + CodeText(sensed.code) + ")\n");
    }
    // Neither done_ nor next_ changes on this path, so the code stays due, and the card is not
    // entered in programmed_.
    entry.result = JournalResults::Failed;
    entry.detail = !written ? "the write failed: the card was taken out or does not answer"
                   : !read  ? "reading the card back failed: the card was taken out or does not answer"
                            : "the card holds " + Quoted(held) + " after the write";
    if (const int status = Keep(entry, "the card in the reader may hold " + Quoted(code.Held()) +
                                           "; set it aside");
        status != Success)
        return status;
    ++failedNow_;
    return Say(console_, Success,
               std::string(console_.errIsTerminal ? "\a" : "") + Program + ": " +
                   CodeText(code.Held()) + " failed: " + entry.detail +
                   "; set this card aside (the next card gets " + CodeText(code.Held()) + ")\n");
}

// Needs a successful Prepare. If the journal already had every code as ok, the loop is skipped and
// the summary is printed without waiting for a card.
int ProgramCommand::Run(TCardAccess &card, CardPresence &presence) {
    ProgressLine progress(console_);
    while (next_ < codes_.size()) {
        progress.Show(Progress("waiting for a card"));
        SensedCard sensed;
        // On a stop, the progress line is cleared by its destructor as this returns.
        if (!presence.WaitForCardIn(sensed))
            return Stopped;
        progress.Clear();
        if (const int status = OneCard(card, sensed); status != Success)
            return status;
        // The last card need not be taken out before the summary.
        if (next_ == codes_.size())
            break;
        progress.Show(Progress("waiting for the card to be taken out"));
        // Without this wait the loop would ask for the next card with the one just handled still
        // in the reader.
        if (!presence.WaitForCardOut())
            return Stopped;
    }
    progress.Clear();
    // The three counts and the time are this run's own; the final total is the whole list, earlier
    // runs included.
    return Print(console_, "programmed " + std::to_string(programmedNow_) + ", failed " +
                               std::to_string(failedNow_) + ", skipped " +
                               std::to_string(skippedNow_) + " in " +
                               Duration(std::chrono::steady_clock::now() - started_) + "; all " +
                               std::to_string(codes_.size()) + " codes are on cards\n");
}

} // namespace cli

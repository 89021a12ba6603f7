// The failure lines of the PC/SC reader: their texts in one table, and the
// few rules that put a line together from them.
#include "FailureLines.h"

#include "PcscPlatform.h"
#include "PcscResults.h"
#include "ReaderSettings.h"

#include <cstdio>

namespace pcsc {

namespace {

namespace Texts {
// The pieces carry their own spaces, colons and quotes, because lines are made by joining them as
// they stand. Changing the punctuation at either end of one means checking each line that uses it.
const char CannotList[] = "cannot list the readers";
const char NoReader[] = "no reader: plug in a card reader";
const char NoReaderContaining[] = "no reader whose name contains \"";
// Closes the quote that NoReaderContaining opens before the filter.
const char Among[] = "\" among ";
const char ChangeSetting[] = ": change ";
const char OrUnsetIt[] = " or unset it";
const char NoAnswerWithin[] = "no answer within ";
// Opens a parenthesis that NoAnswerText closes after the setting's name.
const char Milliseconds[] = " ms (";
const char TheCardIn[] = "the card in ";
const char DidNotAnswerConnecting[] = " did not answer when connecting: ";
const char PutItBackThenRead[] = ": take the card out and put it back, then read again";
const char NoCardIn[] = "no card in ";
const char InsertCard[] = ": insert a card";
const char DoesNotAnswer[] =
    " does not answer: check that it is a memory card, inserted the right way round";
const char HeldByAnother[] = " is held by another program: close that program";
const char ReaderGone[] = " is gone: plug it back in; the next read looks for it again";
const char CannotConnect[] = "cannot connect to the card in ";
const char DidNotReach[] = " did not reach the card in ";
const char TakenOut[] = ": the card was taken out; put it back and read again";
const char TakenOutOrSilent[] =
    ": the card was taken out, or does not answer: put it back (the right way round) and read "
    "again";
const char MayBeWritten[] = "; the code may or may not be written: read it again";
const char ResetAgain[] =
    ": another program reset the card again while it was sent once more; read again";
const char GotNoAnswer[] = " got no answer from the card in ";
const char SilentCard[] = ": the card was taken out, is the wrong way round or does not answer: "
                          "take it out, put it back and read again";
const char ReaderGoneSending[] =
    ": the reader is gone; plug it back in: the next read looks for it again";
const char ConnectsAgain[] = ": the next read connects again";
const char NeverSends[] = "refused a command the tool never sends: ";
const char NoSessionIn[] = "no card session in ";
const char StartSessionFirst[] = ": start a session first";
} // namespace Texts

// The system's words for a result, and its number for searching the web.
std::string ResultText(LONG result) {
    char number[32];
    // At least eight digits are shown. The buffer also holds the longest case, a 64-bit long: 0x,
    // sixteen digits and the terminator.
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
    const std::string words = ResultWords(result);
    // Starts with a space so that it can follow any text directly. A result with no words shows
    // its number alone in the brackets.
    return " [" + (words.empty() ? std::string(number) : words + " (" + number + ")") + "]";
}

// Names the timeout setting beside the wait, so the reader of the line knows what to change. A
// wait of 5000 gives "no answer within 5000 ms (", the setting's name and ")".
std::string NoAnswerText(std::uint32_t timeoutMs) {
    return Texts::NoAnswerWithin + std::to_string(timeoutMs) + Texts::Milliseconds +
           SettingNames::Timeout + ")";
}

std::string ServiceMessage(LONG result) {
    return ServiceNotRunning + ResultText(result);
}

std::string Named(const std::string &reader) {
    return "reader \"" + reader + "\"";
}

} // namespace

// A wait that ran out is told apart first and shows the time waited instead of a result number.
// Otherwise a result that ServiceGone recognises gets the line for a service not running, and the
// rest get the general one.
std::string ContextFailed(LONG result, std::uint32_t timeoutMs) {
    if (result == NoAnswer)
        return std::string(ServiceUnreachable) + ": " + NoAnswerText(timeoutMs);
    return ServiceGone(result) ? ServiceMessage(result) : ServiceUnreachable + ResultText(result);
}

// Here the absence of readers came as a result from PC/SC, so its number is shown. NoReaderListed
// gives the same words without one, as there the call itself succeeded.
std::string ListFailed(LONG result, std::uint32_t timeoutMs) {
    if (result == SCARD_E_NO_READERS_AVAILABLE)
        return Texts::NoReader + ResultText(result);
    if (result == NoAnswer)
        return Texts::CannotList + std::string(": ") + NoAnswerText(timeoutMs);
    return ServiceGone(result) ? ServiceMessage(result) : Texts::CannotList + ResultText(result);
}

std::string NoReaderListed() {
    return Texts::NoReader;
}

// Shows the filter beside the names it was compared with, so a misspelling is easy to see. Two
// readers A and B are listed as "A", "B". An empty list would leave nothing after "among";
// NoReaderListed is the line for that case.
std::string NoReaderMatches(const std::string &filter, const std::vector<std::string> &listed) {
    std::string names;
    for (const std::string &name : listed)
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return Texts::NoReaderContaining + filter + Texts::Among + names + Texts::ChangeSetting +
           SettingNames::Reader + Texts::OrUnsetIt;
}

// NoAnswer has the same value as SCARD_E_TIMEOUT, so a timeout PC/SC itself returns gets the same
// line as a wait given up here, and a separate case for it would not compile.
std::string ConnectFailed(LONG result, const std::string &reader, std::uint32_t timeoutMs) {
    switch (result) {
    case NoAnswer:
        return Texts::TheCardIn + Named(reader) + Texts::DidNotAnswerConnecting +
               NoAnswerText(timeoutMs) + Texts::PutItBackThenRead;
    case SCARD_E_NO_SMARTCARD:
    case SCARD_W_REMOVED_CARD:
        return Texts::NoCardIn + Named(reader) + Texts::InsertCard + ResultText(result);
    // These results share one piece of advice, because in each of them a card is there but cannot
    // be talked to; the result text at the end tells them apart.
    case SCARD_W_UNRESPONSIVE_CARD:
    case SCARD_W_UNPOWERED_CARD:
    case SCARD_W_UNSUPPORTED_CARD:
    case SCARD_E_PROTO_MISMATCH:
        return Texts::TheCardIn + Named(reader) + Texts::DoesNotAnswer + ResultText(result);
    case SCARD_E_SHARING_VIOLATION:
        return Named(reader) + Texts::HeldByAnother + ResultText(result);
    case SCARD_E_UNKNOWN_READER:
    case SCARD_E_READER_UNAVAILABLE:
        return Named(reader) + Texts::ReaderGone + ResultText(result);
    default:
        // ServiceGone is a call and cannot be a case label, so it is asked only about results not
        // listed above. A result added as a case no longer gets the service's line.
        return ServiceGone(result) ? ServiceMessage(result)
                                   : Texts::CannotConnect + Named(reader) + ResultText(result);
    }
}

std::string NotCarried(const char *command, bool write, LONG result, const std::string &reader,
                       std::uint32_t timeoutMs) {
    // Reads like: READ BINARY did not reach the card in reader "X". Most cases go on from this;
    // the one for no answer builds its own opening.
    const std::string what = command + std::string(Texts::DidNotReach) + Named(reader);
    // Empty for a read, so the cases below can append it without asking which kind of command it
    // was.
    const char *mayBeWritten = write ? Texts::MayBeWritten : "";
    switch (result) {
    case SCARD_W_REMOVED_CARD:
    case SCARD_E_NO_SMARTCARD:
        return what + Texts::TakenOut + ResultText(result);
    case SCARD_E_NOT_TRANSACTED:
        // What pcsc-lite gives for a card that went before pcscd noticed.
        return what + Texts::TakenOutOrSilent + mayBeWritten + ResultText(result);
    // The words say the command was already sent once more, so this line fits a second reset, not
    // the first.
    case SCARD_W_RESET_CARD:
        return what + Texts::ResetAgain + ResultText(result);
    // Says "got no answer" rather than "did not reach", since the command may well have arrived.
    // The time waited takes the place of a result number.
    case NoAnswer:
        // A late card may still carry out a write after we gave up on it.
        return command + std::string(Texts::GotNoAnswer) + Named(reader) + ": " +
               NoAnswerText(timeoutMs) + Texts::SilentCard + mayBeWritten;
    case SCARD_E_UNKNOWN_READER:
    case SCARD_E_READER_UNAVAILABLE:
        return what + Texts::ReaderGoneSending + ResultText(result);
    default:
        // The service's line is set inside the command's own, so it is still clear which command
        // was lost.
        return ServiceGone(result) ? what + ": " + ServiceMessage(result) + Texts::ConnectsAgain
                                   : what + ResultText(result);
    }
}

std::string NeverSent(const std::string &problem) {
    return Texts::NeverSends + problem;
}

std::string NoSession(const std::string &reader) {
    return Texts::NoSessionIn + Named(reader) + Texts::StartSessionFirst;
}

// CheckReply is not told the reader's name, so it is added here at the end.
std::string ReplyRefused(const std::string &problem, const std::string &reader) {
    return problem + " (" + Named(reader) + ")";
}

} // namespace pcsc

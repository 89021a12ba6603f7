// The session logic: the reader chosen, the card connected, the tool's
// records carried out, and one line for each failure.
#include "PcscReader.h"

#include "Diagnostics.h"
#include "PcscCall.h"
#include "PcscPlatform.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace pcsc;

namespace {

// The system's words for a result, and its number for searching the web.
std::string PcscText(LONG result) {
    char number[32];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
    const std::string words = ResultWords(result);
    return " [" + (words.empty() ? std::string(number) : words + " (" + number + ")") + "]";
}

bool ServiceGone(LONG result) {
    return result == SCARD_E_NO_SERVICE || result == SCARD_E_SERVICE_STOPPED;
}

// The context is no good any more: the service restarted and forgot it, or
// the reader it chose was unplugged (and may be back under another name).
bool ContextLost(LONG result) {
    return ServiceGone(result) || result == SCARD_E_INVALID_HANDLE ||
           result == SCARD_E_UNKNOWN_READER || result == SCARD_E_READER_UNAVAILABLE;
}

bool CardGone(LONG result) {
    return result == SCARD_W_REMOVED_CARD || result == SCARD_E_NO_SMARTCARD;
}

std::string ServiceMessage(LONG result) { return ServiceNotRunning + PcscText(result); }

} // namespace

struct PcscReader::Outcome {
    LONG result = SCARD_S_SUCCESS;
    const char *failed = "";             // the command `result` is about
    bool refused = false;                // the selection's reply was not 90 00 (said already)
};

std::string PcscReader::Reader() const { return "reader \"" + readerName_ + "\""; }

PcscReader::Deadline PcscReader::Start() const {
    return Clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
}

std::string PcscReader::NoAnswer() const {
    return "no answer within " + std::to_string(settings_.timeoutMs) + " ms (" +
           SettingNames::Timeout + ")";
}

bool PcscReader::Renew(Deadline deadline) {
    link_ = std::make_shared<Link>();
    Job job;
    const LONG result = Run(EstablishCall, job, deadline);
    if (result != SCARD_S_SUCCESS) {
        link_.reset();
        Complain(result == pcsc::NoAnswer ? std::string(ServiceUnreachable) + ": " + NoAnswer()
                 : ServiceGone(result) ? ServiceMessage(result)
                                       : ServiceUnreachable + PcscText(result));
        return false;
    }
    if (!ChooseReader(deadline)) {
        Drop(deadline);
        return false;
    }
    return true;
}

bool PcscReader::Open(const ReaderSettings &settings) {
    Close();
    settings_ = settings;
    return Renew(Start());
}

bool PcscReader::ChooseReader(Deadline deadline) {
    Job job;
    const LONG result = Run(ListCall, job, deadline);
    if (result == SCARD_E_NO_READERS_AVAILABLE) {
        Complain("no reader: plug in a card reader" + PcscText(result));
        return false;
    }
    if (result != SCARD_S_SUCCESS) {
        Complain(result == pcsc::NoAnswer ? "cannot list the readers: " + NoAnswer()
                 : ServiceGone(result) ? ServiceMessage(result)
                                       : "cannot list the readers" + PcscText(result));
        return false;
    }
    std::vector<char> &names = job.names;
    names.push_back('\0'); // the list ends with an empty name, even if cut short

    std::string listed;
    for (const char *name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
        if (std::strstr(name, settings_.readerFilter.c_str()) != nullptr) {
            readerName_ = name;
            return true;
        }
        listed += (listed.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    }
    if (listed.empty()) {
        Complain("no reader: plug in a card reader");
        return false;
    }
    Complain("no reader whose name contains \"" + settings_.readerFilter + "\" among " + listed +
             ": change " + SettingNames::Reader + " or unset it");
    return false;
}

void PcscReader::Drop(Deadline deadline) {
    if (link_) {
        Job job;
        Run(ReleaseCall, job, deadline);
    }
    link_.reset();
}

void PcscReader::Close() {
    Drop(Start());
    readerName_.clear();
}

LONG PcscReader::Connect(Deadline deadline) {
    Job job;
    job.readerName = readerName_;
    return Run(ConnectCall, job, deadline);
}

// After a reset, or a card taken out and put back: the same connection again,
// or a new one to the card now there.
LONG PcscReader::Reattach(Deadline deadline) {
    Job job;
    LONG result = Run(ReconnectCall, job, deadline);
    if (result == SCARD_S_SUCCESS || result == pcsc::NoAnswer || !link_)
        return result;
    if (ContextLost(result))
        return result;
    result = Run(DisconnectCall, job, deadline);
    if (result == pcsc::NoAnswer)
        return result;
    return Connect(deadline);
}

bool PcscReader::StartSession() {
    const Deadline deadline = Start();
    LONG result;
    bool fresh = false;
    if (link_ && link_->connected) {
        result = Reattach(deadline);
        if (result == SCARD_S_SUCCESS)
            return true;
    } else {
        if (!link_) {
            if (!Renew(deadline))
                return false;
            fresh = true;
        }
        result = Connect(deadline);
    }
    if (!fresh && ContextLost(result)) {
        // A restarted service has forgotten our context, or the reader was
        // plugged in again: once more from a new context, the reader chosen
        // again by the setting.
        Drop(deadline);
        if (!Renew(deadline))
            return false;
        result = Connect(deadline);
    }
    switch (result) {
    case SCARD_S_SUCCESS:
        return true;
    case pcsc::NoAnswer:
        Complain("the card in " + Reader() + " did not answer when connecting: " + NoAnswer() +
                 ": take the card out and put it back, then read again");
        break;
    case SCARD_E_NO_SMARTCARD:
    case SCARD_W_REMOVED_CARD:
        Complain("no card in " + Reader() + ": insert a card" + PcscText(result));
        break;
    case SCARD_W_UNRESPONSIVE_CARD:
    case SCARD_W_UNPOWERED_CARD:
    case SCARD_W_UNSUPPORTED_CARD:
    case SCARD_E_PROTO_MISMATCH:
        Complain("the card in " + Reader() +
                 " does not answer: check that it is a memory card, inserted the right way round" +
                 PcscText(result));
        break;
    case SCARD_E_SHARING_VIOLATION:
        Complain(Reader() + " is held by another program: close that program" + PcscText(result));
        break;
    case SCARD_E_UNKNOWN_READER:
    case SCARD_E_READER_UNAVAILABLE:
        Complain(Reader() + " is gone: plug it back in; the next read looks for it again" +
                 PcscText(result));
        break;
    default:
        Complain(ServiceGone(result) ? ServiceMessage(result)
                                     : "cannot connect to the card in " + Reader() +
                                           PcscText(result));
    }
    if (link_ && ContextLost(result))
        Drop(deadline);
    return false;
}

void PcscReader::EndSession() {
    if (link_ && link_->connected) {
        Job job;
        Run(DisconnectCall, job, Start());
    }
}

LONG PcscReader::Transmit(const CardCommand &command, Job &job, Deadline deadline) {
    std::memcpy(job.command.data(), command.bytes.data(), command.size);
    job.commandLength = static_cast<DWORD>(command.size);
    return Run(TransmitCall, job, deadline);
}

// The command, after the card type in the select-card-type set: both in one
// transaction, so that another program sharing the reader cannot select
// another type, or reset the card, in between.
PcscReader::Outcome PcscReader::Carry(const CardCommand &command, Job &job, Deadline deadline) {
    Outcome outcome;
    outcome.failed = command.name;
    if (settings_.commandSet != CommandSet::SelectCardType) {
        outcome.result = Transmit(command, job, deadline);
        return outcome;
    }
    const CardCommand select = SelectCardTypeCommand(settings_);
    outcome.result = Run(BeginCall, job, deadline);
    if (outcome.result != SCARD_S_SUCCESS)
        return outcome;
    outcome.result = Transmit(select, job, deadline);
    if (outcome.result == SCARD_S_SUCCESS) {
        std::string problem;
        if (CheckReply(select, settings_, job.reply, job.replyLength, problem)) {
            outcome.result = Transmit(command, job, deadline);
        } else {
            // Reads and writes would go to a card the reader does not know how to address.
            Complain(problem + " (" + Reader() + ")");
            outcome.refused = true;
        }
    } else {
        outcome.failed = select.name;
    }
    if (link_) {
        Job end;
        Run(EndCall, end, deadline);
    }
    return outcome;
}

void PcscReader::ComplainNotSent(const char *command, bool write, LONG result) {
    const std::string what = std::string(command) + " did not reach the card in " + Reader();
    switch (result) {
    case SCARD_W_REMOVED_CARD:
    case SCARD_E_NO_SMARTCARD:
        Complain(what + ": the card was taken out; put it back and read again" + PcscText(result));
        break;
    case SCARD_E_NOT_TRANSACTED:
        // What pcsc-lite gives for a card that went before pcscd noticed.
        Complain(what + ": the card was taken out, or does not answer: put it back (the right way "
                        "round) and read again" +
                 (write ? "; the code may or may not be written: read it again" : "") +
                 PcscText(result));
        break;
    case SCARD_W_RESET_CARD:
        Complain(what + ": another program reset the card again while it was sent once more; read "
                        "again" + PcscText(result));
        break;
    case pcsc::NoAnswer:
        // A late card may still carry out a write after we gave up on it.
        Complain(std::string(command) + " got no answer from the card in " + Reader() + ": " +
                 NoAnswer() + ": the card was taken out, is the wrong way round or does not "
                 "answer: take it out, put it back and read again" +
                 (write ? "; the code may or may not be written: read it again" : ""));
        break;
    case SCARD_E_UNKNOWN_READER:
    case SCARD_E_READER_UNAVAILABLE:
        Complain(what + ": the reader is gone; plug it back in: the next read looks for it again" +
                 PcscText(result));
        break;
    default:
        Complain(ServiceGone(result) ? what + ": " + ServiceMessage(result) +
                                           ": the next read connects again"
                                     : what + PcscText(result));
    }
}

bool PcscReader::Exchange(TApduRecord &record) {
    std::string problem;
    const RecordKind kind = Classify(record, problem);
    if (kind == RecordKind::Invalid) {
        Complain("refused a command the tool never sends: " + problem);
        return false;
    }
    if (!link_ || !link_->connected) {
        Complain("no card session in " + Reader() + ": start a session first");
        return false;
    }
    const Deadline deadline = Start();
    const CardCommand command = kind == RecordKind::ReadCode
                                    ? ReadCodeCommand(settings_)
                                    : WriteCodeCommand(settings_, record.SendData);
    Job job;
    Outcome outcome = Carry(command, job, deadline);
    if (outcome.result == SCARD_W_RESET_CARD || outcome.result == SCARD_W_REMOVED_CARD) {
        // Reset by another program, or taken out and put back: nothing was
        // carried out, and the same bytes to the same address once more are
        // safe, a write as much as a read.
        const LONG again = Reattach(deadline);
        if (again == SCARD_S_SUCCESS)
            outcome = Carry(command, job, deadline);
        else
            outcome.result = again == pcsc::NoAnswer || ContextLost(again) ? again
                             : CardGone(again)                          ? SCARD_W_REMOVED_CARD
                                                                        : again;
    }
    if (outcome.refused)
        return false;
    if (outcome.result != SCARD_S_SUCCESS) {
        ComplainNotSent(outcome.failed, kind == RecordKind::WriteCode, outcome.result);
        if (link_ && ContextLost(outcome.result))
            Drop(deadline);
        return false;
    }
    if (!CheckReply(command, settings_, job.reply, job.replyLength, problem)) {
        Complain(problem + " (" + Reader() + ")");
        return false;
    }
    if (kind == RecordKind::ReadCode)
        std::memcpy(record.ReplyData, job.reply, CodeLength);
    return true;
}

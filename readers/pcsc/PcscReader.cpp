// The session logic: the reader chosen, the card connected, the tool's
// records carried out, and what is tried again when the service, the reader
// or the card changed under the session. The lines are FailureLines'.
#include "PcscReader.h"

#include "Diagnostics.h"
#include "FailureLines.h"
#include "PcscResults.h"

#include <cstring>
#include <vector>

namespace pcsc {

struct PcscReader::Outcome {
    LONG result = SCARD_S_SUCCESS;
    const char *failed = ""; // the command `result` is about
    bool refused = false;    // the selection's reply was not 90 00 (said already)
};

PcscReader::Deadline PcscReader::Start() const {
    return TimedCalls::Clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
}

bool PcscReader::Renew(Deadline deadline) {
    const LONG result = calls_.Establish(deadline);
    if (result != SCARD_S_SUCCESS) {
        Report(ContextFailed(result, settings_.timeoutMs));
        return false;
    }
    if (!ChooseReader(deadline)) {
        calls_.Release(deadline);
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
    std::vector<char> names;
    const LONG result = calls_.ListReaders(names, deadline);
    if (result != SCARD_S_SUCCESS) {
        Report(ListFailed(result, settings_.timeoutMs));
        return false;
    }
    names.push_back('\0'); // the list ends with an empty name, even if cut short

    std::vector<std::string> listed;
    for (const char *name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
        if (std::strstr(name, settings_.readerFilter.c_str()) != nullptr) {
            readerName_ = name;
            return true;
        }
        listed.emplace_back(name);
    }
    Report(listed.empty() ? NoReaderListed() : NoReaderMatches(settings_.readerFilter, listed));
    return false;
}

void PcscReader::Close() {
    calls_.Release(Start());
    calls_.EndWorker();
    readerName_.clear();
}

LONG PcscReader::Connect(Deadline deadline) {
    return calls_.Connect(readerName_, deadline);
}

// After a reset, or a card taken out and put back: the same connection again,
// or a new one to the card now there.
LONG PcscReader::Reattach(Deadline deadline) {
    const LONG result = calls_.Reconnect(deadline);
    if (result == SCARD_S_SUCCESS || result == NoAnswer || ContextLost(result))
        return result;
    if (calls_.Disconnect(deadline) == NoAnswer)
        return NoAnswer;
    return Connect(deadline);
}

bool PcscReader::StartSession() {
    const Deadline deadline = Start();
    LONG result;
    bool fresh = false;
    if (calls_.Connected()) {
        result = Reattach(deadline);
        if (result == SCARD_S_SUCCESS)
            return true;
    } else {
        if (!calls_.HasContext()) {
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
        calls_.Release(deadline);
        if (!Renew(deadline))
            return false;
        result = Connect(deadline);
    }
    if (result == SCARD_S_SUCCESS)
        return true;
    Report(ConnectFailed(result, readerName_, settings_.timeoutMs));
    if (ContextLost(result))
        calls_.Release(deadline);
    return false;
}

void PcscReader::EndSession() {
    if (calls_.Connected())
        calls_.Disconnect(Start());
}

// The command, after the card type in the select-card-type set: both in one
// transaction, so that another program sharing the reader cannot select
// another type, or reset the card, in between.
PcscReader::Outcome PcscReader::Carry(const CardCommand &command, Reply &reply, Deadline deadline) {
    Outcome outcome;
    outcome.failed = command.name;
    if (settings_.commandSet != CommandSet::SelectCardType) {
        outcome.result = calls_.Transmit(command, reply, deadline);
        return outcome;
    }
    const CardCommand select = SelectCardTypeCommand(settings_);
    outcome.result = calls_.BeginTransaction(deadline);
    if (outcome.result != SCARD_S_SUCCESS)
        return outcome;
    outcome.result = calls_.Transmit(select, reply, deadline);
    if (outcome.result == SCARD_S_SUCCESS) {
        std::string problem;
        if (CheckReply(select, settings_, reply.bytes, reply.length, problem)) {
            outcome.result = calls_.Transmit(command, reply, deadline);
        } else {
            // Reads and writes would go to a card the reader does not know how to address.
            Report(ReplyRefused(problem, readerName_));
            outcome.refused = true;
        }
    } else {
        outcome.failed = select.name;
    }
    calls_.EndTransaction(deadline); // at once when the link was given up
    return outcome;
}

bool PcscReader::Exchange(TApduRecord &record) {
    std::string problem;
    const RecordKind kind = Classify(record, problem);
    if (kind == RecordKind::Invalid) {
        Report(NeverSent(problem));
        return false;
    }
    if (!calls_.Connected()) {
        Report(NoSession(readerName_));
        return false;
    }
    const Deadline deadline = Start();
    const CardCommand command = kind == RecordKind::ReadCode
                                    ? ReadCodeCommand(settings_)
                                    : WriteCodeCommand(settings_, record.SendData);
    Reply reply;
    Outcome outcome = Carry(command, reply, deadline);
    if (outcome.result == SCARD_W_RESET_CARD || outcome.result == SCARD_W_REMOVED_CARD) {
        // Reset by another program, or taken out and put back: nothing was
        // carried out, and the same bytes to the same address once more are
        // safe, a write as much as a read.
        const LONG again = Reattach(deadline);
        if (again == SCARD_S_SUCCESS)
            outcome = Carry(command, reply, deadline);
        else
            outcome.result = CardGone(again) ? SCARD_W_REMOVED_CARD : again;
    }
    if (outcome.refused)
        return false;
    if (outcome.result != SCARD_S_SUCCESS) {
        Report(NotCarried(outcome.failed, kind == RecordKind::WriteCode, outcome.result,
                          readerName_, settings_.timeoutMs));
        if (ContextLost(outcome.result))
            calls_.Release(deadline);
        return false;
    }
    if (!CheckReply(command, settings_, reply.bytes, reply.length, problem)) {
        Report(ReplyRefused(problem, readerName_));
        return false;
    }
    if (kind == RecordKind::ReadCode)
        std::memcpy(record.ReplyData, reply.bytes, CodeLength);
    return true;
}

} // namespace pcsc

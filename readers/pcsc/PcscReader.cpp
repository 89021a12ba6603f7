#include "PcscReader.h"

#include "Diagnostics.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

constexpr DWORD AnyProtocol = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;

#if defined(_WIN32)

// Windows runs PC/SC as a system service, which it stops when the last reader
// is unplugged and starts again when one is plugged in.
constexpr char ServiceNotRunning[] =
    "Smart Card service not running: plug in a card reader, which starts it, or start it in "
    "Services (\"Smart Card\")";
constexpr char ServiceUnreachable[] = "cannot reach the Smart Card service: check that it runs";

// UTF-16 from the system, in UTF-8 as every text of this library; empty
// when it cannot be converted.
std::string Utf8Of(const wchar_t *text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
    return converted;
}

// The system's own words for a result, in its language, as every line is;
// none when it has none.
std::string ResultWords(LONG result) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(result), 0, text, 512, nullptr);
    // The text ends with a line break, which would split our one line.
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                          text[length - 1] == L' '))
        --length;
    return Utf8Of(text, static_cast<int>(length));
}

// Reader names cross as UTF-16 and are UTF-8 here, as the setting that
// chooses a reader and the lines that name it are. The 8-bit entries give
// them in the ANSI code page, where a character beyond it is lost; and
// Wine's, for a name beyond ASCII, leave pieces of the name behind it in the
// list, as names of their own.
LONG ListReaderNames(SCARDCONTEXT context, char *names, DWORD *size) {
    DWORD wideSize = 0;
    LONG result = SCardListReadersW(context, nullptr, nullptr, &wideSize);
    if (result != SCARD_S_SUCCESS)
        return result;
    std::wstring wide(wideSize, L'\0');
    result = SCardListReadersW(context, nullptr, wide.data(), &wideSize);
    if (result != SCARD_S_SUCCESS)
        return result;
    // Every name with its end, and the empty name that ends the list.
    const std::string list =
        Utf8Of(wide.data(), static_cast<int>(std::min<std::size_t>(wideSize, wide.size())));
    if (list.empty())
        return SCARD_E_NO_READERS_AVAILABLE;
    const DWORD needed = static_cast<DWORD>(list.size());
    if (names != nullptr && *size < needed) {
        *size = needed;
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    if (names != nullptr)
        std::memcpy(names, list.data(), list.size());
    *size = needed;
    return SCARD_S_SUCCESS;
}

LONG ConnectReader(SCARDCONTEXT context, const char *reader, SCARDHANDLE *card, DWORD *protocol) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reader, -1, nullptr, 0);
    if (length <= 0)
        return SCARD_E_UNKNOWN_READER;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reader, -1, wide.data(), length);
    return SCardConnectW(context, wide.c_str(), SCARD_SHARE_SHARED, AnyProtocol, card, protocol);
}

// A thread left running in a late call runs this library's code: keep it
// loaded until the process ends, whatever the tool unloads.
void KeepLoaded() {
    static bool kept = false;
    HMODULE self = nullptr;
    if (!kept)
        kept = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                      GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCSTR>(&KeepLoaded), &self) != 0;
}

#else

constexpr char ServiceNotRunning[] = "PC/SC service not running: start pcscd";
constexpr char ServiceUnreachable[] = "cannot reach the PC/SC service: check that pcscd runs";

std::string ResultWords(LONG result) { return pcsc_stringify_error(result); }

// pcsc-lite has only the 8-bit string entries, under the plain names.
LONG ListReaderNames(SCARDCONTEXT context, char *names, DWORD *size) {
    return SCardListReaders(context, nullptr, names, size);
}

LONG ConnectReader(SCARDCONTEXT context, const char *reader, SCARDHANDLE *card, DWORD *protocol) {
    return SCardConnect(context, reader, SCARD_SHARE_SHARED, AnyProtocol, card, protocol);
}

// A thread left running in a late call runs this library's code: keep it
// loaded until the process ends, whatever the tool unloads.
void KeepLoaded() {
    static bool kept = false;
    Dl_info info{};
    if (!kept && dladdr(reinterpret_cast<void *>(&KeepLoaded), &info) != 0 &&
        info.dli_fname != nullptr)
        kept = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

#endif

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

// What a call past its deadline gives: the call itself goes on, alone.
constexpr LONG NoAnswer = SCARD_E_TIMEOUT;

} // namespace

struct PcscReader::Link {
    SCARDCONTEXT context = 0;
    bool hasContext = false;
    SCARDHANDLE card = 0;
    bool connected = false;
    DWORD protocol = 0;
};

// Owned by the call's thread as much as by the caller, who may have given up
// on it: a late call must write nowhere else.
struct PcscReader::Job {
    std::string readerName;
    std::vector<char> names;
    std::array<std::uint8_t, 5 + CodeLength> command{};
    DWORD commandLength = 0;
    std::uint8_t reply[2 + ApduDataSize] = {};
    DWORD replyLength = 0;
};

struct PcscReader::Outcome {
    LONG result = SCARD_S_SUCCESS;
    const char *failed = "";             // the command `result` is about
    bool refused = false;                // the selection's reply was not 90 00 (said already)
};

namespace {

struct Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    LONG result = SCARD_S_SUCCESS;
    std::shared_ptr<PcscReader::Link> link;
    PcscReader::Job job;
};

// Ends what a link holds, the card left as it is; for a link given up after
// a late call, the card is reset, as it may be halfway through something.
void EndLink(PcscReader::Link &link, DWORD disposition) {
    if (link.connected)
        SCardDisconnect(link.card, disposition);
    link.connected = false;
    if (link.hasContext)
        SCardReleaseContext(link.context);
    link.hasContext = false;
}

LONG EstablishCall(PcscReader::Link &link, PcscReader::Job &) {
    const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &link.context);
    link.hasContext = result == SCARD_S_SUCCESS;
    return result;
}

LONG ListCall(PcscReader::Link &link, PcscReader::Job &job) {
    // The list can grow between asking its size and fetching it; ask again then.
    LONG result = SCARD_E_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 3 && result == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = 0;
        result = ListReaderNames(link.context, nullptr, &size);
        if (result != SCARD_S_SUCCESS)
            break;
        job.names.assign(size, '\0');
        result = ListReaderNames(link.context, job.names.data(), &size);
    }
    return result;
}

LONG ConnectCall(PcscReader::Link &link, PcscReader::Job &job) {
    DWORD protocol = 0;
    const LONG result = ConnectReader(link.context, job.readerName.c_str(), &link.card, &protocol);
    if (result == SCARD_S_SUCCESS) {
        link.connected = true;
        link.protocol = protocol;
    }
    return result;
}

LONG ReconnectCall(PcscReader::Link &link, PcscReader::Job &) {
    DWORD protocol = 0;
    const LONG result =
        SCardReconnect(link.card, SCARD_SHARE_SHARED, AnyProtocol, SCARD_LEAVE_CARD, &protocol);
    if (result == SCARD_S_SUCCESS)
        link.protocol = protocol;
    return result;
}

LONG DisconnectCall(PcscReader::Link &link, PcscReader::Job &) {
    const LONG result = link.connected ? SCardDisconnect(link.card, SCARD_LEAVE_CARD) : SCARD_S_SUCCESS;
    link.connected = false;
    return result;
}

LONG ReleaseCall(PcscReader::Link &link, PcscReader::Job &) {
    EndLink(link, SCARD_LEAVE_CARD);
    return SCARD_S_SUCCESS;
}

LONG TransmitCall(PcscReader::Link &link, PcscReader::Job &job) {
    const SCARD_IO_REQUEST *pci = link.protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    job.replyLength = sizeof job.reply;
    return SCardTransmit(link.card, pci, job.command.data(), job.commandLength, nullptr, job.reply,
                         &job.replyLength);
}

LONG BeginCall(PcscReader::Link &link, PcscReader::Job &) { return SCardBeginTransaction(link.card); }

LONG EndCall(PcscReader::Link &link, PcscReader::Job &) {
    return SCardEndTransaction(link.card, SCARD_LEAVE_CARD);
}

} // namespace

std::string PcscReader::Reader() const { return "reader \"" + readerName_ + "\""; }

PcscReader::Deadline PcscReader::Start() const {
    return Clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
}

std::string PcscReader::NoAnswer() const {
    return "no answer within " + std::to_string(settings_.timeoutMs) + " ms (" +
           SettingNames::Timeout + ")";
}

LONG PcscReader::Run(Call call, Job &job, Deadline deadline) {
    if (!link_)
        return ::NoAnswer; // given up by an earlier call of the same entry
    auto pending = std::make_shared<Pending>();
    pending->link = link_;
    pending->job = job;
    std::thread worker([pending, call] {
        LONG result;
        try {
            result = call(*pending->link, pending->job);
        } catch (...) {
            // Only the list of readers allocates; nothing may leave a thread.
            result = SCARD_E_NO_MEMORY;
        }
        bool abandoned;
        {
            const std::lock_guard lock(pending->mutex);
            pending->result = result;
            pending->done = true;
            abandoned = pending->abandoned;
        }
        pending->finished.notify_one();
        if (abandoned)
            EndLink(*pending->link, SCARD_RESET_CARD);
    });
    std::unique_lock lock(pending->mutex);
    if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) {
        // Never joined: it ends when its call does, holding all it uses.
        pending->abandoned = true;
        lock.unlock();
        KeepLoaded();
        worker.detach();
        link_.reset();
        return ::NoAnswer;
    }
    lock.unlock();
    worker.join();
    job = pending->job;
    return pending->result;
}

bool PcscReader::Renew(Deadline deadline) {
    link_ = std::make_shared<Link>();
    Job job;
    const LONG result = Run(EstablishCall, job, deadline);
    if (result != SCARD_S_SUCCESS) {
        link_.reset();
        Complain(result == ::NoAnswer ? std::string(ServiceUnreachable) + ": " + NoAnswer()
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
        Complain(result == ::NoAnswer ? "cannot list the readers: " + NoAnswer()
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
    if (result == SCARD_S_SUCCESS || result == ::NoAnswer || !link_)
        return result;
    if (ContextLost(result))
        return result;
    result = Run(DisconnectCall, job, deadline);
    if (result == ::NoAnswer)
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
    case ::NoAnswer:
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
    case ::NoAnswer:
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
            outcome.result = again == ::NoAnswer || ContextLost(again) ? again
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

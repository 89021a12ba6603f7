#include "PcscReader.h"

#include "Diagnostics.h"

#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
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

// The system's own words for a result, in its language; none when it has none.
std::string ResultWords(LONG result) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(result), 0, text, sizeof text,
                                  nullptr);
    // The text ends with a line break, which would split our one line.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' '))
        --length;
    return std::string(text, length);
}

LONG ListReaderNames(SCARDCONTEXT context, char *names, DWORD *size) {
    return SCardListReadersA(context, nullptr, names, size);
}

LONG ConnectReader(SCARDCONTEXT context, const char *reader, SCARDHANDLE *card, DWORD *protocol) {
    return SCardConnectA(context, reader, SCARD_SHARE_SHARED, AnyProtocol, card, protocol);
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

std::string ServiceMessage(LONG result) { return ServiceNotRunning + PcscText(result); }

} // namespace

std::string PcscReader::Reader() const { return "reader \"" + readerName_ + "\""; }

bool PcscReader::EstablishContext() {
    const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
    if (result != SCARD_S_SUCCESS) {
        Complain(ServiceGone(result) ? ServiceMessage(result)
                                     : ServiceUnreachable + PcscText(result));
        return false;
    }
    hasContext_ = true;
    return true;
}

bool PcscReader::Open(const ReaderSettings &settings) {
    Close();
    settings_ = settings;
    if (!EstablishContext())
        return false;
    if (!ChooseReader()) {
        Close();
        return false;
    }
    return true;
}

bool PcscReader::ChooseReader() {
    // The list can grow between asking its size and fetching it; ask again then.
    std::vector<char> names;
    LONG result = SCARD_E_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 3 && result == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = 0;
        result = ListReaderNames(context_, nullptr, &size);
        if (result != SCARD_S_SUCCESS)
            break;
        names.assign(size, '\0');
        result = ListReaderNames(context_, names.data(), &size);
    }
    if (result == SCARD_E_NO_READERS_AVAILABLE) {
        Complain("no reader: plug in a card reader" + PcscText(result));
        return false;
    }
    if (result != SCARD_S_SUCCESS) {
        Complain(ServiceGone(result) ? ServiceMessage(result)
                                     : "cannot list the readers" + PcscText(result));
        return false;
    }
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

void PcscReader::Close() {
    EndSession();
    if (hasContext_)
        SCardReleaseContext(context_);
    hasContext_ = false;
    readerName_.clear();
}

LONG PcscReader::Connect() {
    DWORD protocol = 0;
    const LONG result = ConnectReader(context_, readerName_.c_str(), &card_, &protocol);
    if (result == SCARD_S_SUCCESS) {
        connected_ = true;
        protocol_ = protocol;
    }
    return result;
}

bool PcscReader::StartSession() {
    if (connected_) {
        DWORD protocol = 0;
        if (SCardReconnect(card_, SCARD_SHARE_SHARED, AnyProtocol, SCARD_LEAVE_CARD, &protocol) ==
            SCARD_S_SUCCESS) {
            protocol_ = protocol;
            return SelectCardType();
        }
        // Taken out and put back, or the service restarted: connect afresh.
        EndSession();
    }
    LONG result = Connect();
    if (result == SCARD_E_NO_SERVICE || result == SCARD_E_INVALID_HANDLE ||
        result == SCARD_E_SERVICE_STOPPED) {
        // A restarted service has forgotten our context; one new context is
        // enough, the reader keeps its name.
        SCardReleaseContext(context_);
        hasContext_ = false;
        if (!EstablishContext())
            return false;
        result = Connect();
    }
    switch (result) {
    case SCARD_S_SUCCESS:
        return SelectCardType();
    case SCARD_E_NO_SMARTCARD:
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
        Complain(Reader() + " is gone: plug it back in, then open the reader again" +
                 PcscText(result));
        break;
    default:
        Complain(ServiceGone(result) ? ServiceMessage(result)
                                     : "cannot connect to the card in " + Reader() +
                                           PcscText(result));
    }
    return false;
}

void PcscReader::EndSession() {
    if (connected_)
        SCardDisconnect(card_, SCARD_LEAVE_CARD);
    connected_ = false;
}

bool PcscReader::Send(const CardCommand &command, std::uint8_t *reply, std::size_t &length) {
    const SCARD_IO_REQUEST *pci = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    DWORD replyLength = static_cast<DWORD>(length);
    const LONG result = SCardTransmit(card_, pci, command.bytes.data(),
                                      static_cast<DWORD>(command.size), nullptr, reply, &replyLength);
    if (result == SCARD_S_SUCCESS) {
        length = replyLength;
        std::string problem;
        if (CheckReply(command, settings_, reply, length, problem))
            return true;
        Complain(problem + " (" + Reader() + ")");
        return false;
    }
    const std::string what = std::string(command.name) + " did not reach the card in " + Reader();
    switch (result) {
    case SCARD_W_REMOVED_CARD:
    case SCARD_E_NO_SMARTCARD:
        Complain(what + ": the card was taken out; put it back and read again" + PcscText(result));
        break;
    case SCARD_W_RESET_CARD:
        Complain(what + ": another program reset the card; read again" + PcscText(result));
        break;
    case SCARD_E_READER_UNAVAILABLE:
        Complain(what + ": the reader is gone; plug it back in" + PcscText(result));
        break;
    default:
        Complain(ServiceGone(result) ? what + ": " + ServiceMessage(result)
                                     : what + PcscText(result));
    }
    return false;
}

bool PcscReader::SelectCardType() {
    if (settings_.commandSet != CommandSet::SelectCardType)
        return true;
    std::uint8_t reply[2 + ApduDataSize];
    std::size_t length = sizeof reply;
    if (Send(SelectCardTypeCommand(settings_), reply, length))
        return true;
    // Reads and writes would go to a card the reader does not know how to address.
    EndSession();
    return false;
}

bool PcscReader::Exchange(TApduRecord &record) {
    std::string problem;
    const RecordKind kind = Classify(record, problem);
    if (kind == RecordKind::Invalid) {
        Complain("refused a command the tool never sends: " + problem);
        return false;
    }
    if (!connected_) {
        Complain("no card session in " + Reader() + ": start a session first");
        return false;
    }
    const CardCommand command = kind == RecordKind::ReadCode
                                    ? ReadCodeCommand(settings_)
                                    : WriteCodeCommand(settings_, record.SendData);
    std::uint8_t reply[2 + ApduDataSize];
    std::size_t length = sizeof reply;
    if (!Send(command, reply, length))
        return false;
    if (kind == RecordKind::ReadCode)
        std::memcpy(record.ReplyData, reply, CodeLength);
    return true;
}

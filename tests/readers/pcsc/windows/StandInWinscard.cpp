// A stand-in for the system's winscard.dll, so that the PC/SC reader library
// runs under Wine, whose own winscard.dll reaches no reader. Loaded in its
// place with WINEDLLOVERRIDES=winscard=n when it sits beside the program.
// Its one reader and card are described in StandInWinscard.h.
//
// Only the entries the reader library calls, with their Windows results. The
// library may leave a call waiting on a silent card on a thread of its own
// and go on with new ones: each connection has a handle of its own, and one
// lock keeps the calls apart (a silent card is waited for outside it).

// The PCI records are defined here, not imported.
#define WINSCARDDATA

#include "StandInWinscard.h"

#include <windows.h>
#include <winscard.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

namespace {

constexpr SCARDCONTEXT TheContext = 0x5C;
constexpr std::size_t MemorySize = 256;

struct Connection {
    DWORD protocol = 0;
    bool reset = false; // told of a reset at its next command
};

std::mutex lock;
std::map<SCARDHANDLE, Connection> connections;
SCARDHANDLE lastHandle = 0xC0;

struct Card {
    std::vector<std::string> lines; // as read, the memory line rewritten on save
    std::uint8_t memory[MemorySize];
    std::size_t memoryGiven = 0; // bytes the memory line holds
    bool noCard = false;
    bool noReader = false;
    bool noService = false;
    bool reset = false;
    bool silent = false;
    std::vector<std::uint8_t> status; // empty: the card answers for itself
};

void Complain(const std::string &line) {
    std::fprintf(stderr, "stand-in winscard: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string CardFile() {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(StandInCardVariable, path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

// "31 32 33" as its bytes; nothing when a byte is not two hex digits.
std::optional<std::vector<std::uint8_t>> HexBytes(const std::string &text) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        unsigned value = 0;
        if (at + 2 > text.size() || std::sscanf(text.c_str() + at, "%2x", &value) != 1 ||
            (at + 2 < text.size() && text[at + 2] != ' '))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
        at += 2;
    }
    return bytes;
}

std::string HexText(const std::uint8_t *bytes, std::size_t size) {
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

std::optional<Card> LoadCard() {
    const std::string path = CardFile();
    if (path.empty()) {
        Complain(std::string(StandInCardVariable) + " is not set");
        return std::nullopt;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        Complain("cannot open " + path);
        return std::nullopt;
    }
    Card card;
    std::memset(card.memory, 0xFF, sizeof card.memory);
    char buffer[1024];
    bool good = true;
    while (good && std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        card.lines.push_back(line);
        const std::string word = line.substr(0, line.find(' '));
        const std::string rest = word.size() < line.size() ? line.substr(word.size() + 1) : "";
        if (word == "memory" || word == "status") {
            const auto bytes = HexBytes(rest);
            good = bytes && (word == "memory" ? bytes->size() <= MemorySize : bytes->size() == 2);
            if (good && word == "memory") {
                std::memcpy(card.memory, bytes->data(), bytes->size());
                card.memoryGiven = bytes->size();
            } else if (good) {
                card.status = *bytes;
            }
        } else if (word == "no-card") {
            card.noCard = true;
        } else if (word == "no-reader") {
            card.noReader = true;
        } else if (word == "no-service") {
            card.noService = true;
        } else if (word == "reset") {
            card.reset = true;
            card.lines.pop_back(); // heard once; gone at the next save
        } else if (word == "silent") {
            card.silent = true;
        } else {
            good = word == "sent" || word == "answered" || word.empty();
        }
        if (!good)
            Complain("cannot make sense of \"" + line + "\" in " + path);
    }
    std::fclose(file);
    if (!good)
        return std::nullopt;
    return card;
}

bool SaveCard(const Card &card) {
    const std::string path = CardFile();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        Complain("cannot write " + path);
        return false;
    }
    for (const std::string &line : card.lines) {
        const std::string text =
            line.rfind("memory", 0) == 0 ? "memory " + HexText(card.memory, card.memoryGiven) : line;
        std::fprintf(file, "%s\n", text.c_str());
    }
    return std::fclose(file) == 0;
}

// The card's answer: a memory card in a reader that takes FF B0 reads, FF D6
// and FF D0 writes, and FF A4 card type selections.
std::vector<std::uint8_t> Answer(Card &card, const std::uint8_t *command, std::size_t size) {
    if (!card.status.empty())
        return card.status;
    if (size < 5)
        return {0x67, 0x00};
    if (command[0] != 0xFF)
        return {0x6E, 0x00};
    const std::size_t address = static_cast<std::size_t>(command[2]) << 8 | command[3];
    const std::size_t count = command[4];
    switch (command[1]) {
    case 0xB0: {
        const std::size_t wanted = count == 0 ? 256 : count;
        if (size != 5)
            return {0x67, 0x00};
        if (address + wanted > MemorySize)
            return {0x6B, 0x00};
        std::vector<std::uint8_t> reply(card.memory + address, card.memory + address + wanted);
        reply.insert(reply.end(), {0x90, 0x00});
        return reply;
    }
    case 0xD6:
    case 0xD0:
        if (size != 5 + count)
            return {0x67, 0x00};
        if (address + count > MemorySize)
            return {0x6B, 0x00};
        std::memcpy(card.memory + address, command + 5, count);
        if (address + count > card.memoryGiven) {
            if (card.memoryGiven == 0)
                card.lines.push_back("memory");
            card.memoryGiven = address + count;
        }
        return {0x90, 0x00};
    case 0xA4:
        return size == 6 && count == 1 ? std::vector<std::uint8_t>{0x90, 0x00}
                                       : std::vector<std::uint8_t>{0x67, 0x00};
    default:
        return {0x6D, 0x00};
    }
}

// The reader's name, as SCardConnectW takes it.
bool IsStandInReader(LPCWSTR reader) {
    for (DWORD i = 0; i < sizeof StandInReaderName; ++i)
        if (reader[i] != static_cast<unsigned char>(StandInReaderName[i]))
            return false;
    return true;
}

} // namespace

LONG WINAPI SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    const std::lock_guard guard(lock);
    if (context == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    const auto card = LoadCard();
    if (!card)
        return SCARD_F_INTERNAL_ERROR;
    if (card->noService)
        return SCARD_E_NO_SERVICE;
    *context = TheContext;
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
    return context == TheContext ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardListReadersW(SCARDCONTEXT context, LPCWSTR, LPWSTR names, LPDWORD size) {
    const std::lock_guard guard(lock);
    if (context != TheContext)
        return SCARD_E_INVALID_HANDLE;
    if (size == nullptr || (names != nullptr && *size == SCARD_AUTOALLOCATE))
        return SCARD_E_INVALID_PARAMETER;
    const auto card = LoadCard();
    if (!card)
        return SCARD_F_INTERNAL_ERROR;
    if (card->noReader)
        return SCARD_E_NO_READERS_AVAILABLE;
    // The name, its zero, and the empty name that ends the list.
    const DWORD needed = sizeof StandInReaderName + 1;
    if (names != nullptr && *size < needed) {
        *size = needed;
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    *size = needed;
    if (names != nullptr) {
        // The name is ASCII: each character widens as it is.
        for (DWORD i = 0; i < sizeof StandInReaderName; ++i)
            names[i] = static_cast<unsigned char>(StandInReaderName[i]);
        names[sizeof StandInReaderName] = L'\0';
    }
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD, DWORD protocols,
                          LPSCARDHANDLE handle, LPDWORD activeProtocol) {
    const std::lock_guard guard(lock);
    if (context != TheContext)
        return SCARD_E_INVALID_HANDLE;
    if (reader == nullptr || handle == nullptr || activeProtocol == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    const auto card = LoadCard();
    if (!card)
        return SCARD_F_INTERNAL_ERROR;
    if (card->noReader || !IsStandInReader(reader))
        return SCARD_E_UNKNOWN_READER;
    if (card->noCard)
        return SCARD_E_NO_SMARTCARD;
    if ((protocols & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)) == 0)
        return SCARD_E_PROTO_MISMATCH;
    Connection connection;
    connection.protocol = (protocols & SCARD_PROTOCOL_T1) != 0 ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
    *handle = ++lastHandle;
    connections[*handle] = connection;
    *activeProtocol = connection.protocol;
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReconnect(SCARDHANDLE handle, DWORD, DWORD, DWORD, LPDWORD activeProtocol) {
    const std::lock_guard guard(lock);
    const auto connection = connections.find(handle);
    if (connection == connections.end())
        return SCARD_E_INVALID_HANDLE;
    if (activeProtocol == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    const auto card = LoadCard();
    if (!card)
        return SCARD_F_INTERNAL_ERROR;
    if (card->noCard || card->noReader)
        return SCARD_W_REMOVED_CARD;
    connection->second.reset = false;
    *activeProtocol = connection->second.protocol;
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE handle, DWORD) {
    const std::lock_guard guard(lock);
    return connections.erase(handle) == 1 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardTransmit(SCARDHANDLE handle, LPCSCARD_IO_REQUEST sendPci, LPCBYTE command,
                          DWORD commandLength, LPSCARD_IO_REQUEST, LPBYTE reply,
                          LPDWORD replyLength) {
    std::unique_lock guard(lock);
    auto connection = connections.find(handle);
    if (connection == connections.end())
        return SCARD_E_INVALID_HANDLE;
    // The library must name the protocol the card was connected with.
    if (sendPci == nullptr || sendPci->dwProtocol != connection->second.protocol ||
        command == nullptr || reply == nullptr || replyLength == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    auto card = LoadCard();
    if (!card)
        return SCARD_F_INTERNAL_ERROR;
    if (card->noCard || card->noReader)
        return SCARD_W_REMOVED_CARD;
    if (card->reset) {
        // Every connection there is now hears of it once; the line goes.
        for (auto &[each, state] : connections)
            state.reset = true;
        if (!SaveCard(*card))
            return SCARD_F_INTERNAL_ERROR;
    }
    if (connection->second.reset)
        return SCARD_W_RESET_CARD;
    card->lines.push_back("sent " + HexText(command, commandLength));
    if (card->silent) {
        if (!SaveCard(*card))
            return SCARD_F_INTERNAL_ERROR;
        // Until the test lets the card answer, other calls go on. The file
        // may be missing for a moment while the test replaces it; for good
        // once the test has ended.
        for (int missing = 0; card->silent && missing < 1000;) {
            guard.unlock();
            Sleep(5);
            guard.lock();
            auto next = GetFileAttributesA(CardFile().c_str()) == INVALID_FILE_ATTRIBUTES
                            ? std::nullopt
                            : LoadCard();
            if (next)
                card = std::move(next);
            else
                ++missing;
        }
        if (card->silent)
            return SCARD_F_INTERNAL_ERROR;
        card->lines.push_back("answered late");
        connection = connections.find(handle);
        if (connection == connections.end())
            return SCARD_E_INVALID_HANDLE;
    }
    const std::vector<std::uint8_t> answer = Answer(*card, command, commandLength);
    if (!SaveCard(*card))
        return SCARD_F_INTERNAL_ERROR;
    if (*replyLength < answer.size()) {
        *replyLength = static_cast<DWORD>(answer.size());
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(reply, answer.data(), answer.size());
    *replyLength = static_cast<DWORD>(answer.size());
    return SCARD_S_SUCCESS;
}

// One program alone uses the stand-in's reader, so a transaction has no one
// to keep out; only the handle is checked.
LONG WINAPI SCardBeginTransaction(SCARDHANDLE handle) {
    const std::lock_guard guard(lock);
    return connections.count(handle) == 1 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE handle, DWORD) {
    const std::lock_guard guard(lock);
    return connections.count(handle) == 1 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

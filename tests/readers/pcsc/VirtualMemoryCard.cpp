// A virtual I2C memory card for Debian's virtual reader driver (vpcd).
//
//   virtual_memory_card --port N [--memory ADDRESS=HEX]... [--removed]
//
// The card connects to the driver at 127.0.0.1:N, the port of one slot of a
// vpcd reader, and goes on trying until the driver takes it. Each message is
// a 2-byte big-endian length and a payload: one byte is a control (0 power
// off, 1 power on, 2 reset, 4 send the ATR), anything longer is a command,
// answered with response data and status word (MemoryCard).
//
// Standard input takes one control line at a time and standard output gives
// one line back for each:
//   peek ADDRESS COUNT   the bytes there, in hex
//   poke ADDRESS HEX     ok, once written
//   remove               ok, once out of the reader (the connection closed)
//   insert               ok; the card then connects as soon as it can
//   answer [HEX]         ok; the next command gets HEX (data and status word)
//                        as its answer instead of the card's own; with no HEX,
//                        an empty reply frame
//   silent               ok; from now on commands are taken but not answered
//                        (power controls and the ATR still are)
//   speak                ok; commands held meanwhile are answered now, in
//                        order, as a slow card would, and later ones at once
//   log                  what the card was sent since the last log, in order,
//                        separated by spaces: each command in hex, and on,
//                        off and reset for the power controls
//   quit                 (or the end of input) ends the program
// Addresses and counts are decimal.
#include "MemoryCard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint8_t PowerOff = 0, PowerOn = 1, Reset = 2, GetAtr = 4;

std::string Hex(const std::uint8_t *bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::optional<Bytes> ParseHex(const std::string &text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char *end = nullptr;
        const std::string pair = text.substr(i, 2);
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0])))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

bool SendAll(int fd, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

class VirtualCard {
public:
    VirtualCard(std::uint16_t port, bool inserted) : port_(port), inserted_(inserted) {}

    int Run() {
        for (;;) {
            if (inserted_ && socket_ < 0)
                TryConnect();
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {socket_, POLLIN, 0}};
            // While the driver is not there yet, try again soon.
            const int timeout = inserted_ && socket_ < 0 ? 10 : -1;
            if (poll(fds, socket_ >= 0 ? 2 : 1, timeout) < 0) {
                if (errno == EINTR)
                    continue;
                std::perror("virtual card: poll");
                return 1;
            }
            if (fds[0].revents != 0 && !ReadControl())
                return 0;
            if (socket_ >= 0 && fds[1].revents != 0)
                ReadDriver();
        }
    }

    MemoryCard card;

private:
    void TryConnect() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // Each answer is one small message that the driver waits for.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            socket_ = fd;
            QuickAcknowledge();
            fromDriver_.clear();
            card.PowerChanged();
        } else if (fd >= 0) {
            close(fd);
        }
    }

    void Disconnect() {
        // A card taken out answers nothing it was holding back.
        held_.clear();
        if (socket_ >= 0)
            close(socket_);
        socket_ = -1;
        fromDriver_.clear();
        card.PowerChanged();
    }

    void ReadDriver() {
        std::uint8_t buffer[4096];
        const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            return;
        if (got <= 0) {
            // The driver went away (its service stopped): connect again while inserted.
            Disconnect();
            return;
        }
        QuickAcknowledge();
        fromDriver_.insert(fromDriver_.end(), buffer, buffer + got);
        while (fromDriver_.size() >= 2) {
            const std::size_t size = static_cast<std::size_t>(fromDriver_[0]) << 8 | fromDriver_[1];
            if (fromDriver_.size() < 2 + size)
                return;
            const Bytes payload(fromDriver_.begin() + 2, fromDriver_.begin() + 2 + size);
            fromDriver_.erase(fromDriver_.begin(), fromDriver_.begin() + 2 + size);
            if (!Handle(payload)) {
                Disconnect();
                return;
            }
        }
    }

    bool Handle(const Bytes &payload) {
        if (payload.empty())
            return true;
        if (payload.size() == 1) {
            switch (payload[0]) {
            case PowerOff:
                Log("off");
                card.PowerChanged();
                return true;
            case PowerOn:
                Log("on");
                card.PowerChanged();
                return true;
            case Reset:
                Log("reset");
                card.PowerChanged();
                return true;
            case GetAtr:
                return Reply(MemoryCard::Atr());
            default:
                std::fprintf(stderr, "virtual card: unknown control %u\n", payload[0]);
                return true;
            }
        }
        Log(Hex(payload.data(), payload.size()));
        if (silent_) {
            held_.push_back(payload);
            return true;
        }
        return Answer(payload);
    }

    bool Answer(const Bytes &payload) {
        if (forcedAnswer_) {
            const Bytes answer = *forcedAnswer_;
            forcedAnswer_.reset();
            return Reply(answer);
        }
        return Reply(card.Answer(payload));
    }

    bool Reply(const Bytes &answer) {
        Bytes message{static_cast<std::uint8_t>(answer.size() >> 8),
                      static_cast<std::uint8_t>(answer.size())};
        message.insert(message.end(), answer.begin(), answer.end());
        const bool sent = SendAll(socket_, message.data(), message.size());
        QuickAcknowledge();
        return sent;
    }

    // The driver sends a message's length and its payload apart, and holds
    // the payload back until the length is acknowledged: acknowledging at once,
    // rather than after the system's usual delay, makes a command take well
    // under a millisecond instead of some 40. The system falls back to
    // delaying after each exchange, hence after every receive and send.
    void QuickAcknowledge() {
        const int on = 1;
        setsockopt(socket_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }

    void Log(const std::string &event) { log_ += (log_.empty() ? "" : " ") + event; }

    // False at the end of input or on quit.
    bool ReadControl() {
        char buffer[1024];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            return true;
        if (got <= 0)
            return false;
        fromControl_.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = fromControl_.find('\n')) != std::string::npos) {
            const std::string line = fromControl_.substr(0, end);
            fromControl_.erase(0, end + 1);
            if (line == "quit")
                return false;
            const std::string answer = Control(line) + "\n";
            SendControlAnswer(answer);
        }
        return true;
    }

    static void SendControlAnswer(const std::string &answer) {
        const char *data = answer.data();
        std::size_t size = answer.size();
        while (size > 0) {
            const ssize_t written = write(STDOUT_FILENO, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    std::string Control(const std::string &line) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "remove") {
            inserted_ = false;
            Disconnect();
            return "ok";
        }
        if (verb == "insert") {
            inserted_ = true;
            return "ok";
        }
        if (verb == "log") {
            std::string events;
            events.swap(log_);
            return events;
        }
        if (verb == "silent") {
            silent_ = true;
            return "ok";
        }
        if (verb == "speak") {
            silent_ = false;
            std::vector<Bytes> held;
            held.swap(held_);
            for (const Bytes &payload : held)
                if (socket_ >= 0 && !Answer(payload)) {
                    Disconnect();
                    break;
                }
            return "ok";
        }
        if (verb == "answer") {
            std::string hex;
            words >> hex;
            forcedAnswer_ = ParseHex(hex);
            return forcedAnswer_ ? "ok" : "error: answer HEX";
        }
        std::size_t address = 0;
        if (verb == "peek") {
            std::size_t count = 0;
            if (!(words >> address >> count) || address + count > MemoryCard::MemorySize)
                return "error: peek ADDRESS COUNT within 256 bytes";
            return Hex(card.memory.data() + address, count);
        }
        if (verb == "poke") {
            std::string hex;
            const auto bytes = words >> address >> hex ? ParseHex(hex) : std::nullopt;
            if (!bytes || address + bytes->size() > MemoryCard::MemorySize)
                return "error: poke ADDRESS HEX within 256 bytes";
            std::copy(bytes->begin(), bytes->end(), card.memory.begin() + address);
            return "ok";
        }
        return "error: unknown control \"" + line + "\"";
    }

    std::uint16_t port_;
    bool inserted_;
    int socket_ = -1;
    Bytes fromDriver_;
    std::string fromControl_;
    std::string log_;
    std::optional<Bytes> forcedAnswer_;
    bool silent_ = false;
    std::vector<Bytes> held_; // commands taken while silent, unanswered
};

int Usage() {
    std::fprintf(stderr, "usage: virtual_memory_card --port N [--memory ADDRESS=HEX]... [--removed]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    long port = -1;
    bool inserted = true;
    std::vector<std::pair<std::size_t, Bytes>> contents;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            char *end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port <= 0 || port > 65535)
                return Usage();
        } else if (argument == "--memory" && i + 1 < argc) {
            const std::string value = argv[++i];
            const std::size_t equals = value.find('=');
            const std::string addressText = value.substr(0, equals);
            char *end = nullptr;
            const unsigned long address = std::strtoul(addressText.c_str(), &end, 10);
            const auto bytes = equals == std::string::npos ? std::nullopt
                                                           : ParseHex(value.substr(equals + 1));
            if (*end != '\0' || !bytes || address + bytes->size() > MemoryCard::MemorySize)
                return Usage();
            contents.emplace_back(address, *bytes);
        } else if (argument == "--removed") {
            inserted = false;
        } else {
            return Usage();
        }
    }
    if (port < 0)
        return Usage();
    VirtualCard card(static_cast<std::uint16_t>(port), inserted);
    for (const auto &[address, bytes] : contents)
        std::copy(bytes.begin(), bytes.end(), card.card.memory.begin() + address);
    return card.Run();
}

// The test bed (PcscTestBed.h) for a test program that cannot build it
// itself: a Windows program under Wine. It makes the bed, listens on a
// loopback port of the bed's own network, runs the command it is given with
// that port in QUORVAINE_TESTBED_PORT and the bed's socket in
// PCSCLITE_CSOCK_NAME, serves the program's requests meanwhile, and ends
// with the command's exit status.
//
//   pcsc_bed_server COMMAND [ARGS...]
//
// One request a line, one answer a line: "ok" and its values, or "error" and
// why. Texts travel in hex, so that spaces and any byte pass.
//   new                        a fresh bed: no service, no cards
//   start [virtual|renamed|accented|none]   pcscd, with that set of readers
//   stop                       pcscd ended
//   reader SLOT [renamed|accented]   ok NAME-IN-HEX (UTF-8)
//   insert SLOT HEX            a card holding HEX, pcscd has seen it
//   remove SLOT | reinsert SLOT   out or back in, pcscd has seen it
//   wait SLOT present|absent
//   card SLOT LINE...          the line to the card's control, its answer back
//   peek SLOT ADDRESS COUNT    ok HEX
//   poke SLOT ADDRESS HEX
//   commands SLOT              ok and what the card was sent since last asked
//   hold SLOT | release        another program connected to the card, or not
//   reset SLOT                 another program resets the card
//
// Built for the host, run inside the Debian 13 root folder: the PC/SC client
// library it loads there is that folder's, which its pcscd accepts.
#include "../HexText.h"
#include "PcscTestBed.h"

#include <winscard.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

PcscTestBed::Readers ReadersNamed(const std::string &word) {
    return word == "renamed"    ? PcscTestBed::Readers::Renamed
           : word == "accented" ? PcscTestBed::Readers::Accented
           : word == "none"     ? PcscTestBed::Readers::None
                                : PcscTestBed::Readers::Virtual;
}

int Slot(std::istream &words) {
    int slot = -1;
    if (!(words >> slot) || slot < 0 || slot >= PcscTestBed::Slots)
        throw std::runtime_error("no slot 0 to " + std::to_string(PcscTestBed::Slots - 1));
    return slot;
}

class Server {
  public:
    std::string Answer(const std::string &request) {
        std::istringstream words(request);
        std::string verb;
        words >> verb;
        if (verb == "new") {
            ReleaseOther();
            bed_.reset();
            bed_ = std::make_unique<PcscTestBed>();
            return "ok";
        }
        PcscTestBed &bed = Bed();
        if (verb == "start") {
            std::string which = "virtual";
            words >> which;
            bed.StartService(ReadersNamed(which));
            return "ok";
        }
        if (verb == "stop") {
            bed.StopService();
            return "ok";
        }
        if (verb == "reader") {
            const int slot = Slot(words);
            std::string which;
            words >> which;
            return "ok " + Hex(PcscTestBed::ReaderName(slot, ReadersNamed(which)));
        }
        if (verb == "insert") {
            const int slot = Slot(words);
            std::string hex;
            words >> hex;
            bed.InsertCard(slot, Unhex(hex));
            return "ok";
        }
        if (verb == "remove" || verb == "reinsert") {
            const int slot = Slot(words);
            verb == "remove" ? bed.RemoveCard(slot) : bed.ReinsertCard(slot);
            return "ok";
        }
        if (verb == "wait") {
            const int slot = Slot(words);
            std::string state;
            words >> state;
            bed.WaitForCard(slot, state == "present");
            return "ok";
        }
        if (verb == "card") {
            const int slot = Slot(words);
            std::string line;
            std::getline(words >> std::ws, line);
            return "ok " + bed.Card(slot).Control(line);
        }
        if (verb == "peek") {
            const int slot = Slot(words);
            int address = 0, count = 0;
            words >> address >> count;
            return "ok " + Hex(bed.Card(slot).Peek(address, count));
        }
        if (verb == "poke") {
            const int slot = Slot(words);
            int address = 0;
            std::string hex;
            words >> address >> hex;
            bed.Card(slot).Poke(address, Unhex(hex));
            return "ok";
        }
        if (verb == "commands") {
            std::string answer = "ok";
            for (const std::string &command : bed.Card(Slot(words)).Commands())
                answer += " " + command;
            return answer;
        }
        if (verb == "hold")
            return HoldCard(Slot(words));
        if (verb == "release") {
            ReleaseOther();
            return "ok";
        }
        if (verb == "reset")
            return ResetCard(Slot(words));
        return "error unknown request \"" + verb + "\"";
    }

    void End() {
        ReleaseOther();
        bed_.reset();
    }

  private:
    PcscTestBed &Bed() {
        if (!bed_)
            throw std::runtime_error("no bed: ask for a new one first");
        return *bed_;
    }

    std::string Connect(int slot, SCARDCONTEXT &context, SCARDHANDLE &card) {
        LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
        if (result != SCARD_S_SUCCESS)
            return std::string("error no context: ") + pcsc_stringify_error(result);
        DWORD protocol;
        result = SCardConnect(context, PcscTestBed::ReaderName(slot).c_str(), SCARD_SHARE_SHARED,
                              SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
        if (result != SCARD_S_SUCCESS) {
            SCardReleaseContext(context);
            return std::string("error cannot connect: ") + pcsc_stringify_error(result);
        }
        return "ok";
    }

    std::string HoldCard(int slot) {
        ReleaseOther();
        const std::string answer = Connect(slot, otherContext_, otherCard_);
        holding_ = answer == "ok";
        return answer;
    }

    // As a program that wants the card fresh does: every other connection
    // hears of it at its next command.
    std::string ResetCard(int slot) {
        SCARDCONTEXT context;
        SCARDHANDLE card;
        std::string answer = Connect(slot, context, card);
        if (answer != "ok")
            return answer;
        DWORD protocol;
        const LONG result =
            SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                           SCARD_RESET_CARD, &protocol);
        if (result != SCARD_S_SUCCESS)
            answer = std::string("error cannot reset: ") + pcsc_stringify_error(result);
        SCardDisconnect(card, SCARD_LEAVE_CARD);
        SCardReleaseContext(context);
        return answer;
    }

    void ReleaseOther() {
        if (!holding_)
            return;
        SCardDisconnect(otherCard_, SCARD_LEAVE_CARD);
        SCardReleaseContext(otherContext_);
        holding_ = false;
    }

    std::unique_ptr<PcscTestBed> bed_;
    bool holding_ = false;
    SCARDCONTEXT otherContext_ = 0;
    SCARDHANDLE otherCard_ = 0;
};

// Serves one connection after another, each request in turn.
void Serve(int listener, Server &server, std::mutex &mutex) {
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = read(client, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = received.find('\n')) != std::string::npos;) {
                std::string request = received.substr(0, end);
                received.erase(0, end + 1);
                if (!request.empty() && request.back() == '\r')
                    request.pop_back();
                std::string answer;
                {
                    const std::lock_guard lock(mutex);
                    try {
                        answer = server.Answer(request);
                    } catch (const std::exception &error) {
                        answer = std::string("error ") + error.what();
                    }
                }
                // One line each way, whatever the error said.
                for (char &c : answer)
                    if (c == '\n' || c == '\r')
                        c = ' ';
                answer += '\n';
                if (write(client, answer.data(), answer.size()) !=
                    static_cast<ssize_t>(answer.size()))
                    break;
            }
        }
        close(client);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pcsc_bed_server COMMAND [ARGS...]\n");
        return 2;
    }
    Server server;
    std::mutex mutex;
    int listener = -1;
    try {
        // The first bed moves this process into the bed's network, where the
        // port below is, and fixes the service's socket for its children.
        server.Answer("new");
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 ||
            bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error(std::string("cannot listen on loopback: ") +
                                     std::strerror(errno));
        setenv("QUORVAINE_TESTBED_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pcsc_bed_server: %s\n", error.what());
        return 1;
    }

    const pid_t child = fork();
    if (child < 0) {
        std::perror("pcsc_bed_server: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "pcsc_bed_server: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    std::thread(Serve, listener, std::ref(server), std::ref(mutex)).detach();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    {
        const std::lock_guard lock(mutex);
        server.End();
    }
    std::fflush(stdout);
    // The serving thread may be in accept: end without unwinding it.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

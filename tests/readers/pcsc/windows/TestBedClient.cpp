/*
 * Drives the test bed's server over one loopback TCP connection, with one line of text for each
 * request and one for its answer. The constructor connects and sends "new"; the methods after it
 * put their arguments into a request line and hand it to Ask, which blocks until the answer line
 * is in. An answer that is not "ok", alone or with a value, becomes a std::runtime_error. Calls
 * share the socket and the bytes received so far without a lock, so they must come one at a time.
 */
#include "TestBedClient.h"
#include "../HexText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error("test bed: " + what);
}

// A value other than the three tested here gives "virtual".
const char *ReadersWord(TestBedClient::Readers readers) {
    return readers == TestBedClient::Readers::Renamed    ? "renamed"
           : readers == TestBedClient::Readers::Accented ? "accented"
           : readers == TestBedClient::Readers::None     ? "none"
                                                         : "virtual";
}

} // namespace

TestBedClient::TestBedClient() : socket_(INVALID_SOCKET) {
    const char *port = std::getenv("QUORVAINE_TESTBED_PORT");
    if (port == nullptr)
        Fail("QUORVAINE_TESTBED_PORT is not set: run this program through the bed's server "
             "(tests/readers/pcsc/wine10/wine10-run.sh)");
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        Fail("WSAStartup failed");
    const SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connection == INVALID_SOCKET ||
        connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // Read before the cleanup, since closesocket and WSACleanup may change the last error.
        const int error = WSAGetLastError();
        if (connection != INVALID_SOCKET)
            closesocket(connection);
        // The destructor does not run for an object whose constructor throws, so Winsock is
        // released here.
        WSACleanup();
        Fail("cannot reach the bed's server on port " + std::string(port) + " (error " +
             std::to_string(error) + ")");
    }
    socket_ = connection;
    Ask("new");
}

TestBedClient::~TestBedClient() {
    closesocket(static_cast<SOCKET>(socket_));
    WSACleanup();
}

std::string TestBedClient::Ask(const std::string &request) {
    const std::string line = request + "\n";
    if (send(static_cast<SOCKET>(socket_), line.data(), static_cast<int>(line.size()), 0) !=
        static_cast<int>(line.size()))
        Fail("cannot send \"" + request + "\"");
    std::size_t end;
    // TCP keeps no line boundaries: one recv may bring part of a line or more than one. Bytes past
    // the newline stay in received_ for the next call.
    while ((end = received_.find('\n')) == std::string::npos) {
        char buffer[4096];
        const int got = recv(static_cast<SOCKET>(socket_), buffer, sizeof buffer, 0);
        // Zero means the server closed the connection, a negative value that recv failed.
        if (got <= 0)
            Fail("no answer to \"" + request + "\"");
        received_.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string answer = received_.substr(0, end);
    received_.erase(0, end + 1);
    if (answer == "ok")
        return "";
    // "ok 41" returns "41"; "okay" matches neither form and fails.
    if (answer.rfind("ok ", 0) == 0)
        return answer.substr(3);
    Fail("\"" + request + "\": " + answer);
}

void TestBedClient::StartPcscd(Readers readers) {
    Ask(std::string("start ") + ReadersWord(readers));
}

void TestBedClient::StopPcscd() {
    Ask("stop");
}

std::string TestBedClient::ReaderName(int slot, Readers readers) {
    return Unhex(Ask("reader " + std::to_string(slot) + " " + ReadersWord(readers)));
}

void TestBedClient::InsertCard(int slot, const std::string &content) {
    Ask("insert " + std::to_string(slot) + " " + Hex(content));
}

void TestBedClient::RemoveCard(int slot) {
    Ask("remove " + std::to_string(slot));
}

void TestBedClient::ReinsertCard(int slot) {
    Ask("reinsert " + std::to_string(slot));
}

void TestBedClient::WaitForCard(int slot, bool present) {
    Ask("wait " + std::to_string(slot) + (present ? " present" : " absent"));
}

// The line goes out as it is, not in hex, so a newline within it would end the request early.
std::string TestBedClient::CardControl(int slot, const std::string &line) {
    return Ask("card " + std::to_string(slot) + " " + line);
}

std::string TestBedClient::Peek(int slot, int address, int count) {
    return Unhex(Ask("peek " + std::to_string(slot) + " " + std::to_string(address) + " " +
                     std::to_string(count)));
}

void TestBedClient::Poke(int slot, int address, const std::string &text) {
    Ask("poke " + std::to_string(slot) + " " + std::to_string(address) + " " + Hex(text));
}

// Splits the answer at whitespace; a bare "ok" gives an empty list.
std::vector<std::string> TestBedClient::Commands(int slot) {
    std::istringstream words(Ask("commands " + std::to_string(slot)));
    std::vector<std::string> commands;
    for (std::string command; words >> command;)
        commands.push_back(command);
    return commands;
}

void TestBedClient::HoldCard(int slot) {
    Ask("hold " + std::to_string(slot));
}

// Names no slot, unlike HoldCard.
void TestBedClient::ReleaseCard() {
    Ask("release");
}

void TestBedClient::ResetCard(int slot) {
    Ask("reset " + std::to_string(slot));
}

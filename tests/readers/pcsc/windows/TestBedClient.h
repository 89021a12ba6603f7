// The PC/SC test bed seen from a Windows program under Wine: pcscd, the
// virtual reader and its cards are run by the bed's server on the Linux side
// (tests/readers/pcsc/wine10/BedServer.cpp), which this program reaches on the
// loopback port it was given in QUORVAINE_TESTBED_PORT. Every request waits
// for its answer; a request the bed cannot carry out throws, with its reason.
#pragma once

#include <string>
#include <vector>

class TestBedClient {
  public:
    static constexpr int Slots = 2;
    enum class Readers { Virtual, Renamed, Accented, None };

    // Connects, and asks for a fresh bed: no service, no cards.
    TestBedClient();
    ~TestBedClient();
    TestBedClient(const TestBedClient &) = delete;
    TestBedClient &operator=(const TestBedClient &) = delete;

    void StartPcscd(Readers readers = Readers::Virtual);
    void StopPcscd();
    // In UTF-8, as pcscd gives it.
    std::string ReaderName(int slot, Readers readers = Readers::Virtual);

    void InsertCard(int slot, const std::string &content);
    void RemoveCard(int slot);
    void ReinsertCard(int slot);
    void WaitForCard(int slot, bool present);
    // A control line to the card itself ("silent", "speak", "log"...), and
    // its answer.
    std::string CardControl(int slot, const std::string &line);
    std::string Peek(int slot, int address, int count);
    void Poke(int slot, int address, const std::string &text);
    // What the card was sent since last asked, in hex, power controls left out.
    std::vector<std::string> Commands(int slot);

    // Another program's connection to the card: held, let go, or resetting it.
    void HoldCard(int slot);
    void ReleaseCard();
    void ResetCard(int slot);

  private:
    std::string Ask(const std::string &request);

    unsigned long long socket_;
    std::string received_;
};

// A private PC/SC card stack for tests and benchmarks: a pcscd of its own
// with a two-slot virtual reader (vpcd), and virtual memory cards in its
// slots, each a process of its own.
//
// Nothing of it is seen outside the process that builds it. The process moves
// into a network of its own, where the driver's card port (which vpcd opens
// on every address) reaches only loopback. pcscd runs with a private /run, so
// its socket and pid file, which it always puts in /run/pcscd whatever the
// client library is told, never meet a pcscd of the system's, and with no USB
// drivers, so it leaves real readers alone. PCSCLITE_CSOCK_NAME points this
// process's PC/SC clients at that pcscd.
//
// pcsc-lite reads PCSCLITE_CSOCK_NAME once per process, so a process keeps
// one folder, and one test bed at a time, for its whole life.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One virtual card process, driven through its control lines.
class VirtualCardProcess {
public:
    VirtualCardProcess(int port, const std::string &content);
    ~VirtualCardProcess();
    VirtualCardProcess(const VirtualCardProcess &) = delete;
    VirtualCardProcess &operator=(const VirtualCardProcess &) = delete;

    // Sends one control line and returns the card's answer line.
    std::string Control(const std::string &line);

    // The card's memory from `address`, as text.
    std::string Peek(int address, int count);
    void Poke(int address, const std::string &text);
    // What the card was sent since the last call: commands in hex ("FFB0000004"),
    // and on, off, reset for the power controls.
    std::vector<std::string> Log();
    // The same, without the power controls pcscd sends on its own.
    std::vector<std::string> Commands();

    pid_t Pid() const { return pid_; }
    // False once the process has ended.
    bool Running();

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    int toCard_ = -1;
    int fromCard_ = -1;
    std::string received_;
};

class PcscTestBed {
public:
    static constexpr int Slots = 2;
    static constexpr int FirstPort = 35963; // vpcd's own default, free in our network

    // Virtual: the two-slot reader; Renamed: the same under another name, as
    // a reader plugged in again may come back; Accented: the same under a
    // name beyond ASCII; None: no reader at all.
    enum class Readers { Virtual, Renamed, Accented, None };

    // Checks that pcscd, the vpcd driver and the virtual card program are
    // there, and prepares the folder; starts nothing.
    PcscTestBed();
    ~PcscTestBed();
    PcscTestBed(const PcscTestBed &) = delete;
    PcscTestBed &operator=(const PcscTestBed &) = delete;

    // Starts pcscd and waits until its readers are listed.
    void StartService(Readers readers = Readers::Virtual);
    // Stops pcscd by its process id and waits for it to end.
    void StopService();
    pid_t ServicePid() const { return servicePid_; }

    // Starts a card holding `content` from address 0 in the slot, and waits
    // until pcscd has it.
    VirtualCardProcess &InsertCard(int slot, const std::string &content = "1234");
    VirtualCardProcess &Card(int slot);
    // Takes the card out of, or puts it back into, its slot and waits until
    // pcscd has seen it.
    void RemoveCard(int slot);
    void ReinsertCard(int slot);
    void WaitForCard(int slot, bool present);

    static std::string ReaderName(int slot, Readers readers = Readers::Virtual);
    const std::filesystem::path &Folder() const { return folder_; }

private:
    void WaitForReaders(Readers readers);
    std::string ServiceLog() const;

    std::filesystem::path folder_;
    pid_t servicePid_ = -1;
    Readers readers_ = Readers::Virtual;
    std::unique_ptr<VirtualCardProcess> cards_[Slots];
};

// What the PC/SC reader library's Windows tests share: its lines caught from
// standard error and from the debugger's output, and the system's words for
// a result as the library shows them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

std::string TempFolder();
std::string FileText(const std::string &path);

// Standard error sent to a file while it lives (a file, not a pipe: Wine's
// helper processes would hold a pipe open).
class StderrToFile {
  public:
    explicit StderrToFile(const std::string &path);
    ~StderrToFile() { Restore(); }
    StderrToFile(const StderrToFile &) = delete;
    StderrToFile &operator=(const StderrToFile &) = delete;

    // Everything written since, with standard error given back.
    std::string Text();

  private:
    void Restore();

    std::string path_;
    int saved_ = -1;
};

// The debugger's output while it lives, as an attached debugger sees it.
class DebugOutputSeen {
  public:
    DebugOutputSeen();
    ~DebugOutputSeen();
    DebugOutputSeen(const DebugOutputSeen &) = delete;
    DebugOutputSeen &operator=(const DebugOutputSeen &) = delete;

    // Each text sent since, in order.
    static const std::vector<std::string> &Texts();

  private:
    void *handler_;
};

// The system's words for a result and its number, as the library shows them:
// "words (0x8010000C)", or the number alone where the system has no words.
std::string ResultText(DWORD result);

/*
 * Collects the text that the Windows tests compare: file contents, captured standard error,
 * debugger strings and worded result codes. Standard error is caught by pointing descriptor 2 at a
 * file, and StderrToFile::Text() flushes and gives the descriptor back before it reads that file.
 * Debugger strings are gathered by a vectored exception handler into one vector for the whole
 * process, which each new DebugOutputSeen empties.
 */
#include "WindowsTestSupport.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

std::string TempFolder() {
    char path[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof path, path);
    // With too small a buffer GetTempPathA returns the size it needs, so a length not below
    // MAX_PATH means there is no path to use; the current folder stands in.
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string(".\\");
}

std::string FileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

StderrToFile::StderrToFile(const std::string &path) : path_(path) {
    std::fflush(stderr);
    saved_ = _dup(2);
    const int file =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file >= 0) {
        _dup2(file, 2);
        _close(file);
    }
}

std::string StderrToFile::Text() {
    Restore();
    return FileText(path_);
}

void StderrToFile::Restore() {
    // After Text() saved_ is already -1, so the destructor's call does nothing.
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    _dup2(saved_, 2);
    _close(saved_);
    saved_ = -1;
}

namespace {

std::vector<std::string> debugOutput;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text; an attached
// debugger shows it, and a first-chance handler sees it the same way.
LONG CALLBACK SeeDebugOutput(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2)
        debugOutput.emplace_back(reinterpret_cast<const char *>(record->ExceptionInformation[1]));
    // The search goes on, so that OutputDebugStringA's own handling of the exception still runs.
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

DebugOutputSeen::DebugOutputSeen() : handler_(AddVectoredExceptionHandler(1, SeeDebugOutput)) {
    debugOutput.clear();
}

DebugOutputSeen::~DebugOutputSeen() {
    RemoveVectoredExceptionHandler(handler_);
}

const std::vector<std::string> &DebugOutputSeen::Texts() {
    return debugOutput;
}

std::string ResultText(DWORD result) {
    char words[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, result, 0, words, sizeof words, nullptr);
    // As the library words it: no line break, spaces or full stop at the end.
    while (length > 0 && (words[length - 1] == '\r' || words[length - 1] == '\n' ||
                          words[length - 1] == ' ' || words[length - 1] == '.'))
        --length;
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
    return length == 0 ? std::string(number) : std::string(words, length) + " (" + number + ")";
}

// The five reader entries over PC/SC: pcsc-lite, or winscard.dll on Windows.
//
// One reader is open at a time; AC_Open closes the one open before. Its
// result, the handle, runs from 1 to 255 and changes at every open, so a
// handle kept from an earlier open, or 0 from a tool that never opened, is
// refused. AC_Open's two arguments and the session record's bytes carry
// nothing this library needs: the settings come from the environment
// (ReaderSettings.h). Every entry takes a lock, and no exception leaves one.
#include "Diagnostics.h"
#include "PcscReader.h"
#include "ReaderSettings.h"

#include "card/ReaderRecords.h"

#include <exception>
#include <mutex>
#include <string>

using namespace pcsc;

namespace {

constexpr std::int32_t Ok = 0;
constexpr std::int32_t Failed = -1;
constexpr std::int32_t NoHandle = 0;

std::mutex mutex;
PcscReader reader;
std::int32_t openHandle = NoHandle;
std::int32_t lastHandle = NoHandle;

bool Known(std::int32_t handle) { return openHandle != NoHandle && handle == openHandle; }

void ReportUnknown(std::int32_t handle) {
    Report("no reader open under handle " + std::to_string(handle) +
             ": it was never opened, or opening it failed (see the line above)");
}

template <typename Body> std::int32_t Guarded(Body body) {
    try {
        const std::lock_guard lock(mutex);
        return body();
    } catch (const std::exception &error) {
        Report(std::string("internal failure: ") + error.what());
    } catch (...) {
        Report("internal failure");
    }
    return Failed;
}

} // namespace

AC_EXPORT std::int32_t AC_CALL AC_Open(std::int32_t, std::int32_t) {
    return Guarded([] {
        reader.Close();
        openHandle = NoHandle;
        std::string problem;
        const auto settings = ReadSettingsFromEnvironmentAndFiles(problem);
        if (!settings) {
            Report(problem);
            return Failed;
        }
        if (!reader.Open(*settings))
            return Failed;
        lastHandle = lastHandle % 255 + 1;
        openHandle = lastHandle;
        return openHandle;
    });
}

AC_EXPORT std::int32_t AC_CALL AC_StartSession(std::int32_t handle, TSessionRecord *session) {
    return Guarded([=] {
        if (!Known(handle)) {
            ReportUnknown(handle);
            return Failed;
        }
        if (session == nullptr) {
            Report("AC_StartSession was given no session record");
            return Failed;
        }
        return reader.StartSession() ? Ok : Failed;
    });
}

AC_EXPORT std::int32_t AC_CALL AC_ExchangeAPDU(std::int32_t handle, TApduRecord *apdu) {
    return Guarded([=] {
        if (!Known(handle)) {
            ReportUnknown(handle);
            return Failed;
        }
        if (apdu == nullptr) {
            Report("AC_ExchangeAPDU was given no command record");
            return Failed;
        }
        return reader.Exchange(*apdu) ? Ok : Failed;
    });
}

// Ending or closing what is not open is not worth a line: the tool closes
// the reader on its way out whether or not it opened.
AC_EXPORT std::int32_t AC_CALL AC_EndSession(std::int32_t handle) {
    return Guarded([=] {
        if (!Known(handle))
            return Failed;
        reader.EndSession();
        return Ok;
    });
}

AC_EXPORT std::int32_t AC_CALL AC_Close(std::int32_t handle) {
    return Guarded([=] {
        if (!Known(handle))
            return Failed;
        reader.Close();
        openHandle = NoHandle;
        return Ok;
    });
}

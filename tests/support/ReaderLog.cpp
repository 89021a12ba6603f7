/*
 * Drives the fake reader library from the tests by looking up its control entries by name at each
 * call. An entry that cannot be found throws, so a test does not go on against another library.
 */
#include "ReaderLog.h"

#include "card/ReaderRecords.h"

#include <dlfcn.h>

#include <stdexcept>

namespace {

void *Entry(const char *name) {
    // Opened once, at the first call; a failed load is kept as null, so every later call throws
    // too.
    static void *library = dlopen(ReaderLibraryName, RTLD_NOW | RTLD_LOCAL);
    void *entry = library ? dlsym(library, name) : nullptr;
    if (entry == nullptr)
        throw std::runtime_error("the fake reader library is not the one loaded");
    return entry;
}

} // namespace

namespace ReaderLog {

void Reset(std::int32_t openResult, std::int32_t sessionResult, std::int32_t exchangeResult,
           const char *card) {
    using ResetEntry = void (*)(std::int32_t, std::int32_t, std::int32_t, const char *);
    reinterpret_cast<ResetEntry>(Entry("FakeReader_Reset"))(openResult, sessionResult,
                                                            exchangeResult, card);
}

void FaultIn(const char *entry, const char *kind) {
    using FaultEntry = void (*)(const char *, const char *);
    reinterpret_cast<FaultEntry>(Entry("FakeReader_FaultIn"))(entry, kind);
}

QString Calls() {
    using CallsEntry = const char *(*)();
    // fromLatin1 copies the text, so the result outlives the library's buffer.
    return QString::fromLatin1(reinterpret_cast<CallsEntry>(Entry("FakeReader_Calls"))());
}

} // namespace ReaderLog

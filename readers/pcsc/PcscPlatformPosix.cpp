// PC/SC on Linux: pcsc-lite, whose names are UTF-8 already.
#include "PcscPlatform.h"

#include <dlfcn.h>

namespace pcsc {

extern const char ServiceNotRunning[] = "PC/SC service not running: start pcscd";
extern const char ServiceUnreachable[] = "cannot reach the PC/SC service: check that pcscd runs";

std::string ResultWords(LONG result) {
    return pcsc_stringify_error(result);
}

// pcsc-lite has only the 8-bit string entries, under the plain names.
LONG ListReaderNames(SCARDCONTEXT context, char *names, DWORD *size) {
    return SCardListReaders(context, nullptr, names, size);
}

LONG ConnectReader(SCARDCONTEXT context, const char *reader, SCARDHANDLE *card, DWORD *protocol) {
    return SCardConnect(context, reader, SCARD_SHARE_SHARED, AnyProtocol, card, protocol);
}

// Safe to call repeatedly: once pinned, `kept` skips the work, while a failed attempt is tried
// again at the next call.
void KeepLoaded() {
    static bool kept = false;
    Dl_info info{};
    // The address of this very function leads to the path of the library holding it. RTLD_NODELETE
    // then keeps that library mapped even when its reference count falls to zero.
    if (!kept && dladdr(reinterpret_cast<void *>(&KeepLoaded), &info) != 0 &&
        info.dli_fname != nullptr)
        kept = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

void *HoldLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&HoldLoaded), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // RTLD_NOLOAD finds only what is already loaded, and success adds a reference that LetUnload
    // must give back exactly once.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void LetUnload(void *hold) {
    if (hold != nullptr)
        dlclose(hold);
}

} // namespace pcsc

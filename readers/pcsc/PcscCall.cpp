// Each PC/SC call on a thread of its own, waited for until the deadline.
#include "PcscCall.h"

#include "PcscPlatform.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Shared by the caller and the worker thread, and freed when the last of the two lets go. The
// mutex guards done, abandoned and result. The worker uses link and job without it, so the caller
// must not touch them until the worker has been joined.
struct Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    LONG result = SCARD_S_SUCCESS;
    std::shared_ptr<PcscReader::Link> link;
    PcscReader::Job job;
};

} // namespace

namespace pcsc {

// The connection goes before the context it was made in. Each flag is cleared afterwards, so a
// second call on the same link does nothing.
void EndLink(PcscReader::Link &link, DWORD disposition) {
    if (link.connected)
        SCardDisconnect(link.card, disposition);
    link.connected = false;
    if (link.hasContext)
        SCardReleaseContext(link.context);
    link.hasContext = false;
}

LONG EstablishCall(PcscReader::Link &link, PcscReader::Job &) {
    const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &link.context);
    // Set only on success, so EndLink never releases a context that was not given.
    link.hasContext = result == SCARD_S_SUCCESS;
    return result;
}

LONG ListCall(PcscReader::Link &link, PcscReader::Job &job) {
    // The list can grow between asking its size and fetching it; ask again then.
    LONG result = SCARD_E_INSUFFICIENT_BUFFER;
    // Starting from the "buffer too small" result lets the first pass in; after that the loop
    // repeats only for that same result, three passes at most.
    for (int attempt = 0; attempt < 3 && result == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = 0;
        result = ListReaderNames(link.context, nullptr, &size);
        if (result != SCARD_S_SUCCESS)
            break;
        // Zero-filled, so if the list shrank in between, the unused end holds NULs rather than
        // stray characters.
        job.names.assign(size, '\0');
        result = ListReaderNames(link.context, job.names.data(), &size);
    }
    return result;
}

LONG ConnectCall(PcscReader::Link &link, PcscReader::Job &job) {
    DWORD protocol = 0;
    const LONG result = ConnectReader(link.context, job.readerName.c_str(), &link.card, &protocol);
    if (result == SCARD_S_SUCCESS) {
        link.connected = true;
        link.protocol = protocol;
    }
    return result;
}

// The protocol may differ after a reconnect, and TransmitCall depends on it. On failure the link
// still counts as connected, so its handle is still disconnected later.
LONG ReconnectCall(PcscReader::Link &link, PcscReader::Job &) {
    DWORD protocol = 0;
    const LONG result =
        SCardReconnect(link.card, SCARD_SHARE_SHARED, AnyProtocol, SCARD_LEAVE_CARD, &protocol);
    if (result == SCARD_S_SUCCESS)
        link.protocol = protocol;
    return result;
}

LONG DisconnectCall(PcscReader::Link &link, PcscReader::Job &) {
    const LONG result =
        link.connected ? SCardDisconnect(link.card, SCARD_LEAVE_CARD) : SCARD_S_SUCCESS;
    // Cleared even when the disconnect failed, so EndLink does not try the same handle again.
    link.connected = false;
    return result;
}

LONG ReleaseCall(PcscReader::Link &link, PcscReader::Job &) {
    EndLink(link, SCARD_LEAVE_CARD);
    return SCARD_S_SUCCESS;
}

LONG TransmitCall(PcscReader::Link &link, PcscReader::Job &job) {
    const SCARD_IO_REQUEST *pci = link.protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    // Goes in as the room in the buffer and comes back as the number of bytes received, so it must
    // be set again before each transmit.
    job.replyLength = sizeof job.reply;
    return SCardTransmit(link.card, pci, job.command.data(), job.commandLength, nullptr, job.reply,
                         &job.replyLength);
}

// Can block for as long as another program holds its own transaction on the card, which the
// deadline in Run cuts short. EndCall must follow a success, or other programs are kept waiting.
LONG BeginCall(PcscReader::Link &link, PcscReader::Job &) {
    return SCardBeginTransaction(link.card);
}

LONG EndCall(PcscReader::Link &link, PcscReader::Job &) {
    return SCardEndTransaction(link.card, SCARD_LEAVE_CARD);
}

} // namespace pcsc

using namespace pcsc;

// The worker works on a copy of the job, copied back only when the call finished in time; after
// NoAnswer the caller's job is unchanged. Giving up also drops link_, so further calls return
// NoAnswer at once until a new link is set.
LONG PcscReader::Run(Call call, Job &job, Deadline deadline) {
    if (!link_)
        return pcsc::NoAnswer; // given up by an earlier call of the same entry
    auto pending = std::make_shared<Pending>();
    pending->link = link_;
    pending->job = job;
    std::thread worker([pending, call] {
        LONG result;
        try {
            result = call(*pending->link, pending->job);
        } catch (...) {
            // Only the list of readers allocates; nothing may leave a thread.
            result = SCARD_E_NO_MEMORY;
        }
        bool abandoned;
        {
            const std::lock_guard lock(pending->mutex);
            pending->result = result;
            pending->done = true;
            // Read under the same lock that sets done, so the two sides agree on the outcome:
            // either the caller sees done and keeps the link, or the worker sees abandoned and
            // ends it.
            abandoned = pending->abandoned;
        }
        pending->finished.notify_one();
        if (abandoned)
            EndLink(*pending->link, SCARD_RESET_CARD);
    });
    std::unique_lock lock(pending->mutex);
    // The predicate covers a call that finished before the wait began, as well as spurious
    // wake-ups. A result that is ready at the deadline is still used.
    if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) {
        // Never joined: it ends when its call does, holding all it uses.
        pending->abandoned = true;
        lock.unlock();
        KeepLoaded();
        worker.detach();
        // Gives up this object's share, so no later call uses a link the worker is about to end.
        link_.reset();
        return pcsc::NoAnswer;
    }
    lock.unlock();
    // Short, as the call is already done. After it the worker touches nothing, so job and result
    // can be read without the lock.
    worker.join();
    job = pending->job;
    return pending->result;
}

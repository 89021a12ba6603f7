// Each PC/SC call on a thread of its own, waited for until the deadline.
#include "TimedCalls.h"

#include "PcscPlatform.h"
#include "PcscResults.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace pcsc {

struct TimedCalls::Link {
    SCARDCONTEXT context = 0;
    bool hasContext = false;
    SCARDHANDLE card = 0;
    bool connected = false;
    DWORD protocol = 0;
};

// Owned by the call's thread as much as by the caller, who may have given up
// on it: a late call must write nowhere else.
struct TimedCalls::Job {
    std::string readerName;
    std::vector<char> names;
    std::array<std::uint8_t, 5 + CodeLength> command{};
    DWORD commandLength = 0;
    Reply reply;
};

namespace {

using Link = TimedCalls::Link;
using Job = TimedCalls::Job;

// Ends what a link holds, the card left as it is; for a link given up after
// a late call, the card is reset, as it may be halfway through something.
void EndLink(Link &link, DWORD disposition) {
    if (link.connected)
        SCardDisconnect(link.card, disposition);
    link.connected = false;
    if (link.hasContext)
        SCardReleaseContext(link.context);
    link.hasContext = false;
}

LONG EstablishCall(Link &link, Job &) {
    const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &link.context);
    link.hasContext = result == SCARD_S_SUCCESS;
    return result;
}

LONG ListCall(Link &link, Job &job) {
    // The list can grow between asking its size and fetching it; ask again then.
    LONG result = SCARD_E_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 3 && result == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = 0;
        result = ListReaderNames(link.context, nullptr, &size);
        if (result != SCARD_S_SUCCESS)
            break;
        job.names.assign(size, '\0');
        result = ListReaderNames(link.context, job.names.data(), &size);
    }
    return result;
}

LONG ConnectCall(Link &link, Job &job) {
    DWORD protocol = 0;
    const LONG result = ConnectReader(link.context, job.readerName.c_str(), &link.card, &protocol);
    if (result == SCARD_S_SUCCESS) {
        link.connected = true;
        link.protocol = protocol;
    }
    return result;
}

LONG ReconnectCall(Link &link, Job &) {
    DWORD protocol = 0;
    const LONG result =
        SCardReconnect(link.card, SCARD_SHARE_SHARED, AnyProtocol, SCARD_LEAVE_CARD, &protocol);
    if (result == SCARD_S_SUCCESS)
        link.protocol = protocol;
    return result;
}

LONG DisconnectCall(Link &link, Job &) {
    const LONG result =
        link.connected ? SCardDisconnect(link.card, SCARD_LEAVE_CARD) : SCARD_S_SUCCESS;
    link.connected = false;
    return result;
}

LONG ReleaseCall(Link &link, Job &) {
    EndLink(link, SCARD_LEAVE_CARD);
    return SCARD_S_SUCCESS;
}

LONG TransmitCall(Link &link, Job &job) {
    const SCARD_IO_REQUEST *pci = link.protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    job.reply.length = sizeof job.reply.bytes;
    return SCardTransmit(link.card, pci, job.command.data(), job.commandLength, nullptr,
                         job.reply.bytes, &job.reply.length);
}

LONG BeginCall(Link &link, Job &) {
    return SCardBeginTransaction(link.card);
}

LONG EndCall(Link &link, Job &) {
    return SCardEndTransaction(link.card, SCARD_LEAVE_CARD);
}

struct Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    LONG result = SCARD_S_SUCCESS;
    std::shared_ptr<Link> link;
    Job job;
};

} // namespace

TimedCalls::TimedCalls() = default;
TimedCalls::~TimedCalls() = default;

bool TimedCalls::Connected() const {
    return link_ && link_->connected;
}

LONG TimedCalls::Establish(Deadline deadline) {
    link_ = std::make_shared<Link>();
    Job job;
    const LONG result = Run(EstablishCall, job, deadline);
    if (result != SCARD_S_SUCCESS)
        link_.reset();
    return result;
}

LONG TimedCalls::ListReaders(std::vector<char> &names, Deadline deadline) {
    Job job;
    const LONG result = Run(ListCall, job, deadline);
    names = std::move(job.names);
    return result;
}

LONG TimedCalls::Connect(const std::string &readerName, Deadline deadline) {
    Job job;
    job.readerName = readerName;
    return Run(ConnectCall, job, deadline);
}

LONG TimedCalls::Reconnect(Deadline deadline) {
    Job job;
    return Run(ReconnectCall, job, deadline);
}

LONG TimedCalls::Disconnect(Deadline deadline) {
    Job job;
    return Run(DisconnectCall, job, deadline);
}

void TimedCalls::Release(Deadline deadline) {
    if (link_) {
        Job job;
        Run(ReleaseCall, job, deadline);
    }
    link_.reset();
}

LONG TimedCalls::Transmit(const CardCommand &command, Reply &reply, Deadline deadline) {
    Job job;
    std::memcpy(job.command.data(), command.bytes.data(), command.size);
    job.commandLength = static_cast<DWORD>(command.size);
    const LONG result = Run(TransmitCall, job, deadline);
    reply = job.reply;
    return result;
}

LONG TimedCalls::BeginTransaction(Deadline deadline) {
    Job job;
    return Run(BeginCall, job, deadline);
}

LONG TimedCalls::EndTransaction(Deadline deadline) {
    Job job;
    return Run(EndCall, job, deadline);
}

LONG TimedCalls::Run(Call call, Job &job, Deadline deadline) {
    if (!link_)
        return NoAnswer; // given up by an earlier call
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
            abandoned = pending->abandoned;
        }
        pending->finished.notify_one();
        if (abandoned)
            EndLink(*pending->link, SCARD_RESET_CARD);
    });
    std::unique_lock lock(pending->mutex);
    if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) {
        // Never joined: it ends when its call does, holding all it uses.
        pending->abandoned = true;
        lock.unlock();
        KeepLoaded();
        worker.detach();
        link_.reset();
        return NoAnswer;
    }
    lock.unlock();
    worker.join();
    job = pending->job;
    return pending->result;
}

} // namespace pcsc

// The PC/SC calls, each handed to the worker and waited for until its deadline.
#include "TimedCalls.h"

#include "PcscPlatform.h"
#include "PcscResults.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace pcsc {

struct TimedCalls::Link {
    SCARDCONTEXT context = 0;
    bool hasContext = false;
    SCARDHANDLE card = 0;
    bool connected = false;
    DWORD protocol = 0;
};

// Moved to the worker for the call and back: a late call must write nowhere
// else.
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

} // namespace

// What the caller and the worker share: the call handed over, and its result.
// The job is the worker's from the handing over until `done`.
struct TimedCalls::Worker {
    std::mutex mutex;
    std::condition_variable handed;   // a call, or the end
    std::condition_variable finished; // `done`
    Call call = nullptr;
    std::shared_ptr<Link> link;
    Job job;
    bool done = false;
    bool abandoned = false; // the caller gave up on the call
    bool ending = false;
    LONG result = SCARD_S_SUCCESS;
};

TimedCalls::TimedCalls() = default;

TimedCalls::~TimedCalls() {
    // Only at the process's end, with a reader never closed: held loaded, the
    // library was not unloaded before. The worker waits for a call that never
    // comes, in memory it owns, until the system ends it.
    if (thread_.joinable())
        thread_.detach();
}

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

void TimedCalls::Serve(std::shared_ptr<Worker> worker) {
    std::unique_lock lock(worker->mutex);
    for (;;) {
        worker->handed.wait(lock, [&] { return worker->call != nullptr || worker->ending; });
        if (worker->call == nullptr)
            return;
        const Call call = std::exchange(worker->call, nullptr);
        const std::shared_ptr<Link> link = std::move(worker->link);
        lock.unlock();
        LONG result;
        try {
            result = call(*link, worker->job);
        } catch (...) {
            // Only the list of readers allocates; nothing may leave a thread.
            result = SCARD_E_NO_MEMORY;
        }
        lock.lock();
        worker->result = result;
        worker->done = true;
        if (worker->abandoned) {
            lock.unlock();
            EndLink(*link, SCARD_RESET_CARD);
            return;
        }
        lock.unlock();
        worker->finished.notify_one();
        lock.lock();
    }
}

// A thread that cannot be made leaves no worker (the entry says why).
void TimedCalls::StartWorker() {
    auto worker = std::make_shared<Worker>();
    thread_ = std::thread(Serve, worker);
    worker_ = std::move(worker);
    hold_ = HoldLoaded(); // released when the worker has ended, or is left
}

void TimedCalls::EndWorker() {
    if (!worker_)
        return;
    {
        const std::lock_guard lock(worker_->mutex);
        worker_->ending = true;
    }
    worker_->handed.notify_one();
    thread_.join(); // waiting for no call, it ends at once
    worker_.reset();
    LetUnload(hold_);
    hold_ = nullptr;
}

// Never joined: it ends when its call does, holding all it uses, and the
// library stays loaded for it until the process ends.
void TimedCalls::AbandonWorker() {
    KeepLoaded();
    thread_.detach();
    worker_.reset();
    LetUnload(hold_);
    hold_ = nullptr;
}

LONG TimedCalls::Run(Call call, Job &job, Deadline deadline) {
    if (!link_)
        return NoAnswer; // given up by an earlier call
    if (!worker_)
        StartWorker();
    Worker &worker = *worker_;
    std::unique_lock lock(worker.mutex);
    worker.call = call;
    worker.link = link_;
    worker.job = std::move(job);
    worker.done = false;
    lock.unlock();
    worker.handed.notify_one();
    lock.lock();
    if (!worker.finished.wait_until(lock, deadline, [&] { return worker.done; })) {
        worker.abandoned = true;
        lock.unlock();
        AbandonWorker();
        link_.reset();
        return NoAnswer;
    }
    job = std::move(worker.job);
    return worker.result;
}

} // namespace pcsc

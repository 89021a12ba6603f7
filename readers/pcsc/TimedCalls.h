// The PC/SC calls of one reader, each under a deadline: the context and the
// connection they run on (the link), and what each call reads and writes (its
// job), handed to a worker thread that carries the calls out one at a time.
//
// The caller waits for a call until its deadline. A call still running then
// is left to finish on its own, on its worker, with the link, which these
// calls never touch again (pcsc-lite would block any caller on that context,
// the whole process's PC/SC with it): when the call returns at last, that
// worker resets the card, releases the context and ends. There is no link
// after that until Establish makes a new one, and every call without a link
// gives NoAnswer at once; the next call gets a new worker. So no call waits on
// a card, a reader or a service past its deadline, and each is still
// synchronous for its caller.
//
// The worker starts with the first call and lives until EndWorker; while it
// lives, this library holds itself loaded, so that a tool unloading it
// without closing the reader first does not pull its code from under the
// waiting worker.
#pragma once

#include "CardCommands.h"

#include "card/ReaderRecords.h"

#include <winscard.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pcsc {

class TimedCalls {
  public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;

    // What the card sent back to a command: the data and the status word.
    struct Reply {
        std::uint8_t bytes[2 + ApduDataSize] = {};
        DWORD length = 0;
    };

    TimedCalls();
    ~TimedCalls();
    TimedCalls(const TimedCalls &) = delete;
    TimedCalls &operator=(const TimedCalls &) = delete;

    bool HasContext() const { return link_ != nullptr; }
    bool Connected() const;

    // A new context from the service, in place of none; none after a failure.
    LONG Establish(Deadline deadline);
    // The readers' names, each ending in a NUL (see ListReaderNames).
    LONG ListReaders(std::vector<char> &names, Deadline deadline);
    LONG Connect(const std::string &readerName, Deadline deadline);
    // The same connection again, the card left as it is.
    LONG Reconnect(Deadline deadline);
    // Disconnects, the card left as it is; nothing connected is fine.
    LONG Disconnect(Deadline deadline);
    // Ends the connection and the context: no link after it.
    void Release(Deadline deadline);
    LONG Transmit(const CardCommand &command, Reply &reply, Deadline deadline);
    LONG BeginTransaction(Deadline deadline);
    LONG EndTransaction(Deadline deadline);

    // Ends the worker, which waits for no call then: the next call starts
    // another. The link stays as it is.
    void EndWorker();

    struct Link; // a context and its connection
    struct Job;  // what one call reads and writes

  private:
    using Call = LONG (*)(Link &, Job &);

    struct Worker;

    LONG Run(Call call, Job &job, Deadline deadline);
    void StartWorker();
    void AbandonWorker();
    static void Serve(std::shared_ptr<Worker> worker);

    std::shared_ptr<Link> link_;     // null: no context
    std::shared_ptr<Worker> worker_; // null: none running
    std::thread thread_;             // the worker's
    void *hold_ = nullptr;           // this library held loaded for the worker
};

} // namespace pcsc

#pragma once
// Watches the clients of the calls running on the workers: when one goes away
// (its connection closed or reset) the statement its call runs is interrupted
// at once, so that the worker is free for others instead of making a reply
// nobody will read. The stop of the server interrupts them all the same way.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace appsrv {

// Who a running call answers: the worker's descriptor of the connection (-1
// over TLS, where only the event loop sees it), and the flag the event loop
// sets when the connection has closed.
struct CallClient {
    int fd = -1;
    std::shared_ptr<const std::atomic<bool>> gone;
};

class CallWatch {
public:
    CallWatch();
    ~CallWatch();
    CallWatch(const CallWatch &) = delete;
    CallWatch &operator=(const CallWatch &) = delete;

    // Watched while it lives; once it is gone, interrupt is never called again.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket &&o) noexcept : m_watch(std::exchange(o.m_watch, nullptr)), m_id(o.m_id) {}
        Ticket &operator=(Ticket &&o) noexcept;
        ~Ticket() { release(); }
        // Whether the call was interrupted because its client went or the server stops.
        bool interrupted() const;
    private:
        friend class CallWatch;
        Ticket(CallWatch *w, quint64 id) : m_watch(w), m_id(id) {}
        void release();
        CallWatch *m_watch = nullptr;
        quint64 m_id = 0;
    };

    // what: the call, for the log.
    Ticket watch(const CallClient &client, std::function<void()> interrupt, const QString &what);
    // Interrupts every call running now; the calls watched later run on.
    void interruptAll();

private:
    struct Entry {
        CallClient client;
        std::function<void()> interrupt;
        QString what;
        bool interrupted = false;
    };
    void run();
    void interrupt(Entry &e, const char *why);
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<quint64, Entry> m_entries;
    quint64 m_next = 1;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace appsrv

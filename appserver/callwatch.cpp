#include "callwatch.h"
#include "appserver.h"

#include <poll.h>
#include <vector>

namespace appsrv {

namespace {
// How soon a client gone is noticed when nothing else wakes the watch.
constexpr int kLookEveryMs = 100;
// A desktop never closes only its sending side: a peer that did has gone.
constexpr short kGoneEvents = POLLHUP | POLLERR | POLLRDHUP | POLLNVAL;
}  // namespace

CallWatch::CallWatch() : m_thread([this] { run(); }) {}

CallWatch::~CallWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

CallWatch::Ticket &CallWatch::Ticket::operator=(Ticket &&o) noexcept
{
    if (this != &o) {
        release();
        m_watch = std::exchange(o.m_watch, nullptr);
        m_id = o.m_id;
    }
    return *this;
}

void CallWatch::Ticket::release()
{
    if (!m_watch) return;
    // Under the lock: an interrupt in flight ends before the session may close.
    std::lock_guard lock(m_watch->m_mutex);
    m_watch->m_entries.erase(m_id);
    m_watch = nullptr;
}

bool CallWatch::Ticket::interrupted() const
{
    if (!m_watch) return false;
    std::lock_guard lock(m_watch->m_mutex);
    const auto it = m_watch->m_entries.find(m_id);
    return it != m_watch->m_entries.end() && it->second.interrupted;
}

CallWatch::Ticket CallWatch::watch(const CallClient &client, std::function<void()> interrupt, const QString &what)
{
    if (!interrupt) return {};
    quint64 id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_next++;
        m_entries.emplace(id, Entry{client, std::move(interrupt), what});
    }
    m_wake.notify_all();
    return Ticket(this, id);
}

void CallWatch::interrupt(Entry &e, const char *why)
{
    if (e.interrupted) return;
    e.interrupted = true;
    qCInfo(lcServer).noquote() << e.what << "interrupted:" << why;
    e.interrupt();
}

void CallWatch::interruptAll()
{
    std::lock_guard lock(m_mutex);
    for (auto &[id, e] : m_entries) interrupt(e, "the server stops");
}

void CallWatch::run()
{
    std::vector<pollfd> fds;
    std::vector<quint64> ids;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_entries.empty(); });
        if (m_stopping) return;
        fds.clear();
        ids.clear();
        for (auto &[id, e] : m_entries) {
            if (e.client.gone && e.client.gone->load()) interrupt(e, "its client has gone");
            if (e.client.fd < 0 || e.interrupted) continue;
            fds.push_back({e.client.fd, POLLRDHUP, 0});
            ids.push_back(id);
        }
        // A ticket may leave while the lock is free and its descriptor close:
        // what poll says of that number is then looked up by id, and found gone.
        lock.unlock();
        if (fds.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMs));
        else ::poll(fds.data(), nfds_t(fds.size()), kLookEveryMs);
        lock.lock();
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & kGoneEvents)) continue;
            const auto it = m_entries.find(ids[i]);
            if (it != m_entries.end()) interrupt(it->second, "its client has gone");
        }
    }
}

}  // namespace appsrv

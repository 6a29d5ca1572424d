/*
 * The constructor binds a listener to a kernel-chosen loopback port and starts an accept thread;
 * clients connect to port(). The accept thread counts each accepted connection and starts one pump
 * thread per forwarded connection. Each pump relays bytes both ways until a side closes, a send
 * falls short, or stop is set. The destructor sets the stop flag, shuts the listener down and
 * joins every thread before closing it.
 */
#pragma once
// A TCP proxy on loopback that closes the first N connections it accepts at
// once and forwards the others to a target: a database behind a flaky link.
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class DroppingProxy {
public:
    DroppingProxy(quint16 targetPort, int dropFirst) : m_target(targetPort), m_drop(dropFirst)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Port zero lets the kernel pick a free port, which getsockname reads back; if any step
        // fails, m_port stays 0.
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(m_listen, 16) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_accepting = std::thread([this] { accepting(); });
    }
    ~DroppingProxy()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_accepting.join();
        // Only the accept thread appends to m_pumps, so the vector is walked only after that
        // thread has joined.
        for (std::thread &t : m_pumps) t.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void accepting()
    {
        for (;;) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (m_stop) return;
                continue;
            }
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            // The post-increment compares the old count, so with dropFirst 2 connections 0 and 1
            // are closed and the third is forwarded.
            if (m_accepted++ < m_drop) {
                ::close(client);
                continue;
            }
            m_pumps.emplace_back([this, client] { pump(client); });
        }
    }
    void pump(int client)
    {
        const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_target);
        if (::connect(up, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            char buf[16384];
            pollfd p[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
            while (!m_stop) {
                // The 100 ms timeout lets the loop recheck m_stop even when neither side is
                // sending.
                if (::poll(p, 2, 100) <= 0) continue;
                bool over = false;
                for (int i = 0; i < 2 && !over; ++i) {
                    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                    // End of stream, a receive error, or a partial send ends relaying in both
                    // directions.
                    over = n <= 0 || ::send(p[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n;
                }
                if (over) break;
            }
        }
        ::close(up);
        ::close(client);
    }
    quint16 m_target, m_port = 0;
    int m_drop, m_listen = -1;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::thread m_accepting;
    std::vector<std::thread> m_pumps;
};

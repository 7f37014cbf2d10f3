// A server as if across a network: a TCP port on the loopback that passes
// every connection on to a PostgreSQL server's Unix socket, holding each
// piece of data, either way, for a one-way delay, and counting the round
// trips: each time a connection's client speaks again after the server has
// answered, from its first statement on (the connection's start, up to the
// server's first "ready", is counted apart; its last goodbye not at all).
//
// It runs on a thread of its own that ends with the object, so never beyond
// the process that made it; it takes at most MaxConnections connections and
// holds at most MaxHeld bytes a direction, reading no more until they are out.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class DelayProxy {
public:
    static constexpr int MaxConnections = 16;
    static constexpr size_t MaxHeld = size_t(8) << 20;

    // server: the libpq connection string of a server on a Unix socket
    // ("host=FOLDER port=N ..."); throws std::runtime_error when the port
    // cannot be had.
    DelayProxy(const QByteArray &server, std::chrono::microseconds oneWay);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // The server's address through the proxy, as a URL.
    QString address() const;
    void setDelay(std::chrono::microseconds oneWay) { m_delay = oneWay.count(); }

    struct Count {
        int connections = 0; // made since the count was reset
        int trips = 0;       // round trips after their start, all connections together
    };
    Count count() const { return {m_connections.load(), m_trips.load()}; }
    void resetCount();

    // The statements clients ran, each with the values bound to it (null
    // for NULL), in the order they were sent, since the last take.
    struct Sent {
        QByteArray sql;
        std::vector<std::optional<QByteArray>> values;
        int trip = 0; // the round trip it went in, counted as count() counts them
    };
    std::vector<Sent> takeSent();

private:
    void serve();

    QByteArray m_server;
    QByteArray m_socketPath;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<long long> m_delay;
    std::atomic<int> m_connections = 0;
    std::atomic<int> m_trips = 0;
    std::atomic<bool> m_stop = false;
    std::mutex m_sentMutex;
    std::vector<Sent> m_sent;
    std::thread m_thread;
};

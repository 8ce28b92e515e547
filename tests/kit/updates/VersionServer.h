/*
 * Gives tests a real socket to fetch from, with replies they set beforehand. One thread accepts
 * connections and hands each to a worker thread, which reads the request's head, looks up the path
 * and writes the reply. Tests and workers share the reply table and the list of paths under one
 * mutex. The waits are short polls or sleeps that keep looking at a stop flag, and this is what
 * lets the destructor join all threads even while a client stalls.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{
// A small HTTP server on 127.0.0.1 for the update check's tests: one request per
// connection, answered from a table of paths, every request counted. A reply may
// hang (accept, read, never answer) or stream a body of any size; both end when
// the server is destroyed. Any thread.
class VersionServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        // Copied into the head as they are. A Content-Length given here needs announceLength off,
        // or the reply carries two.
        std::string headers;        // extra header lines, each ending in \r\n
        bool hang = false;          // never answer
        // The filler is spaces, which leave a JSON body valid.
        std::size_t fillBytes = 0;  // this many bytes of filler after the body
        // When off, the client learns where the body ends from the closing of the connection.
        bool announceLength = true; // send Content-Length
    };

    VersionServer()
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one, so servers in parallel test runs do not collide.
        // The number is read back below, once the socket is bound.
        a.sin_port = 0;
        ::bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        ::listen (listener, 16);
        socklen_t len = sizeof (a);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&a), &len);
        port = ntohs (a.sin_port);
        // Started last, because the loop uses the listener right away.
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~VersionServer()
    {
        stopping = true;
        // The acceptor is the one thread that adds workers. Once it has ended, the vector no
        // longer changes and can be walked without a lock. The listener is closed after that,
        // since the acceptor polls it.
        acceptor.join();
        for (auto& t : workers)
            t.join();
        ::close (listener);
    }

    void serve (const std::string& path, Reply reply)
    {
        const std::lock_guard<std::mutex> l (mutex);
        // Replaces an earlier reply for the same path. A worker that is already answering goes on
        // with its own copy.
        replies[path] = std::move (reply);
    }

    std::string url (const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string (port) + path;
    }

    int requests() const { return count.load(); }
    std::vector<std::string> paths() const
    {
        const std::lock_guard<std::mutex> l (mutex);
        return seen;
    }

    int port = 0;

private:
    void acceptLoop()
    {
        while (!stopping)
        {
            pollfd p{ listener, POLLIN, 0 };
            // Waits at most 20 ms at a time, so that the stop flag is noticed soon.
            if (::poll (&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept (listener, nullptr, nullptr);
            // The worker now owns the connection and closes it. Finished workers stay in the
            // vector until the destructor joins them.
            if (fd >= 0)
                workers.emplace_back ([this, fd] { handle (fd); });
        }
    }

    void handle (int fd)
    {
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the head, and gives up at 64 KiB, on a closed
        // connection or when the server stops.
        while (!stopping && request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
        {
            pollfd p{ fd, POLLIN, 0 };
            if (::poll (&p, 1, 20) <= 0)
                continue;
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            request.append (buffer, static_cast<std::size_t> (n));
        }
        // In "GET /old HTTP/1.1" the spaces are at 3 and 8, so four characters from position 4
        // give /old. With no space at all, first + 1 wraps to 0, the second search fails as well
        // and the path is empty.
        const auto first = request.find (' '), second = request.find (' ', first + 1);
        const auto path = first == std::string::npos || second == std::string::npos
                              ? std::string()
                              : request.substr (first + 1, second - first - 1);
        Reply reply;
        {
            const std::lock_guard<std::mutex> l (mutex);
            // Counted before anything is sent, so a client that has its answer finds its own
            // request in the count. Malformed requests count too.
            ++count;
            seen.push_back (path);
            const auto it = replies.find (path);
            if (it != replies.end())
                reply = it->second;
            else
                reply.status = 404, reply.body = "no such list";
        }
        if (reply.hang)
        {
            while (!stopping)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            ::close (fd);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string (reply.status) + " X\r\nConnection: close\r\n" +
                           "Content-Type: application/json\r\n" + reply.headers;
        if (reply.announceLength)
            head += "Content-Length: " + std::to_string (reply.body.size() + reply.fillBytes) + "\r\n";
        head += "\r\n";
        // If the head cannot be sent, the body and the filler are skipped.
        bool ok = send (fd, head) && send (fd, reply.body);
        const std::string filler (65536, ' ');
        // Sends blocks of 65536 and cuts the last one: 100000 bytes go out as 65536 and 34464.
        // Building the filler in blocks avoids holding a huge body in memory.
        for (std::size_t sent = 0; ok && !stopping && sent < reply.fillBytes; sent += filler.size())
            ok = send (fd, filler.substr (0, std::min (filler.size(), reply.fillBytes - sent)));
        ::shutdown (fd, SHUT_WR);
        ::close (fd);
    }

    // MSG_NOSIGNAL: a client that hangs up must not end the test program. A
    // client that stops reading holds the writer only until the server stops.
    bool send (int fd, const std::string& data)
    {
        std::size_t done = 0;
        while (done < data.size())
        {
            pollfd p{ fd, POLLOUT, 0 };
            if (::poll (&p, 1, 20) <= 0)
            {
                if (stopping)
                    return false;
                continue;
            }
            // MSG_DONTWAIT makes the call take what fits and return, where a blocking one could
            // wait past the stop flag. The loop then goes on from the bytes already taken.
            const auto n = ::send (fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t> (n);
        }
        return true;
    }

    int listener = -1;
    std::atomic<bool> stopping{ false };
    std::atomic<int> count{ 0 };
    // Mutable because paths() is const and still has to lock it.
    mutable std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::vector<std::string> seen;
    std::thread acceptor;
    std::vector<std::thread> workers;
};
} // namespace testing_support

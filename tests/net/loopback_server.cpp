#include "tests/net/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

#include "net/ascii_text.h"

namespace vartelo::test {

namespace {

// The byte count of a complete request in `buffer`, or 0 while it is partial.
std::size_t completeRequestLength(const std::string& buffer) {
    std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::size_t headerLength = end + 4;
    std::size_t bodyLength = 0;
    std::string head = buffer.substr(0, end);
    std::size_t pos = 0;
    while ((pos = ascii::ifind(head, "\r\nContent-Length:", pos)) != std::string::npos) {
        pos += 17;
        bodyLength = std::strtoul(head.c_str() + pos, nullptr, 10);
    }
    return buffer.size() >= headerLength + bodyLength ? headerLength + bodyLength : 0;
}

void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string rawResponse(const std::string& statusLine, const std::vector<std::string>& headers,
                        const std::string& body) {
    std::string raw = "HTTP/1.1 " + statusLine + "\r\n";
    for (const std::string& h : headers) raw += h + "\r\n";
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return raw;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

LoopbackServer::LoopbackServer(Mode mode) : m_mode(mode) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    if (m_thread.joinable()) {
        char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0) close(fd);
    }
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackServer::script(std::vector<std::string> responses) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(responses);
    m_scriptIndex = 0;
}

void LoopbackServer::answerHeld(const std::string& raw) {
    {
        std::lock_guard lock(m_mutex);
        m_lateAnswer = raw;
    }
    char byte = 1;
    (void)!write(m_wake[1], &byte, 1);
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string LoopbackServer::nextResponse(const std::string& request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_mode == Mode::Echo) return rawResponse("200 OK", {"Content-Type: text/plain"}, request);
    if (m_script.empty()) return rawResponse("200 OK", {}, "");
    std::string response = m_script[std::min(m_scriptIndex, m_script.size() - 1)];
    ++m_scriptIndex;
    return response;
}

void LoopbackServer::serve() {
    std::map<int, std::string> connections;
    for (;;) {
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto& [fd, buffer] : connections) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char byte = 0;
            if (read(m_wake[0], &byte, 1) != 1 || byte == 0) break;
            std::string late;
            {
                std::lock_guard lock(m_mutex);
                late.swap(m_lateAnswer);
            }
            for (const auto& [fd, buffer] : connections) sendAll(fd, late);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections[fd];
                ++m_accepted;
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            char chunk[8192];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ++m_closedByPeer;
                close(fd);
                connections.erase(fd);
                continue;
            }
            std::string& buffer = connections[fd];
            buffer.append(chunk, static_cast<std::size_t>(n));
            if (m_mode == Mode::Silent) continue;
            std::size_t length = completeRequestLength(buffer);
            if (length == 0) continue;
            std::string response = nextResponse(buffer.substr(0, length));
            buffer.erase(0, length);
            sendAll(fd, response);
            close(fd);
            connections.erase(fd);
        }
    }
    for (const auto& [fd, buffer] : connections) close(fd);
}

}  // namespace vartelo::test

#include "server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <list>
#include <nlohmann/json.hpp>

#include "aliim_request.h"
#include "messenger/local_socket.h"

namespace imsim {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: poll returns so the loop sees the request.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

std::string dumpLine(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

class Transcript {
public:
    Transcript(const std::optional<std::filesystem::path>& path, bool stamp) : m_stamp(stamp) {
        if (path) m_file.open(*path, std::ios::app | std::ios::binary);
    }
    bool ok(const std::optional<std::filesystem::path>& path) const { return !path || m_file.is_open(); }
    void append(const SentLine& sent) {
        json line{{"seller", sent.seller}, {"buyer", sent.buyer}, {"text", sent.text}, {"window", sent.window}};
        if (m_stamp) {
            line["at"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        }
        const std::string text = dumpLine(line);
        // One flushed line per message, so that a reader never sees half of one.
        std::ostream& out = m_file.is_open() ? static_cast<std::ostream&>(m_file) : std::cout;
        out << text << '\n';
        out.flush();
    }

private:
    std::ofstream m_file;
    bool m_stamp = false;
};

struct PendingChat {
    Clock::time_point due;
    ChatRequest request;
};

class Service {
public:
    Service(const ServeOptions& options, Transcript& transcript)
        : m_options(options), m_tree(options.layouts, [&transcript](const SentLine& s) { transcript.append(s); }) {
        m_tree.setInputLimit(options.inputLimit);
    }

    json handle(const json& request) {
        const std::string op = request.value("op", "");
        if (op == "find") {
            return {{"ok", true}, {"window", m_tree.find(request.value("class", ""), request.value("title", ""))}};
        }
        if (op == "children") {
            const auto kids = m_tree.children(window(request));
            if (!kids) return failure("no such window");
            return {{"ok", true}, {"children", *kids}};
        }
        if (op == "settext") {
            if (!m_tree.setText(window(request), request.value("text", ""))) return failure("no such window");
            return {{"ok", true}};
        }
        if (op == "key") {
            if (!m_tree.key(window(request), request.value("key", 0))) return failure("no such window");
            return {{"ok", true}};
        }
        if (op == "gettext") {
            const auto text = m_tree.text(window(request));
            if (!text) return failure("no such window");
            return {{"ok", true}, {"text", *text}};
        }
        if (op == "info") {
            const auto info = m_tree.info(window(request));
            if (!info) return failure("no such window");
            return {{"ok", true},         {"class", info->windowClass}, {"title", info->title},
                    {"text", info->text}, {"parent", info->parent},     {"inputBox", info->inputBox}};
        }
        if (op == "close") {
            if (!m_tree.closeTopWindow(window(request))) return failure("no such top-level window");
            return {{"ok", true}};
        }
        if (op == "open") return open(request);
        if (op == "requests") return {{"ok", true}, {"requests", m_requests}};
        return failure("unknown op");
    }

    // Shows the chats whose time has come; the time until the next one is due.
    std::optional<std::chrono::milliseconds> showDueChats() {
        const auto now = Clock::now();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->due <= now) {
                m_tree.openChat(it->request.seller, it->request.buyer);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        std::optional<std::chrono::milliseconds> next;
        for (const PendingChat& p : m_pending) {
            auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now) + std::chrono::milliseconds{1};
            if (!next || wait < *next) next = wait;
        }
        return next;
    }

private:
    static json failure(const std::string& why) { return {{"ok", false}, {"error", why}}; }
    static Handle window(const json& request) {
        const auto it = request.find("window");
        return it != request.end() && it->is_number_unsigned() ? it->get<Handle>() : 0;
    }

    json open(const json& request) {
        const auto argv = request.find("argv");
        if (argv == request.end() || !argv->is_array()) return failure("no argv");
        m_requests.push_back({{"argv", *argv}});
        // The client takes its first argument whole, as the chat address.
        if (argv->empty() || !(*argv)[0].is_string()) return failure("no chat address");
        const auto chat = parseChatAddress((*argv)[0].get<std::string>());
        if (!chat) return failure("not an aliim:sendmsg address");
        if (m_options.neverSwitch) {
            if (!m_shownFirst) m_tree.openChat(chat->seller, chat->buyer);
            m_shownFirst = true;
        } else if (m_options.openDelay.count() == 0)
            m_tree.openChat(chat->seller, chat->buyer);
        else
            m_pending.push_back({Clock::now() + m_options.openDelay, *chat});
        return {{"ok", true}};
    }

    const ServeOptions& m_options;
    WindowTree m_tree;
    json m_requests = json::array();
    std::list<PendingChat> m_pending;
    bool m_shownFirst = false;
};

struct Connection {
    vartelo::UniqueFd fd;
    std::string buffer;
};

// Answers every complete line; false when the peer is to be dropped.
bool answerLines(Service& service, Connection& connection) {
    for (;;) {
        const std::size_t newline = connection.buffer.find('\n');
        if (newline == std::string::npos) return connection.buffer.size() <= (1u << 20);
        const std::string line = connection.buffer.substr(0, newline);
        connection.buffer.erase(0, newline + 1);
        const json request = json::parse(line, nullptr, false);
        const json reply =
            request.is_object() ? service.handle(request) : json{{"ok", false}, {"error", "not a JSON object"}};
        if (!vartelo::writeAll(connection.fd.get(), dumpLine(reply) + "\n")) return false;
    }
}

bool sameSocketFile(const std::filesystem::path& path, const struct stat& ours) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_ino == ours.st_ino && now.st_dev == ours.st_dev;
}

}  // namespace

int serve(const ServeOptions& options) {
    installSignalHandlers();
    Transcript transcript(options.transcript, options.stamp);
    if (!transcript.ok(options.transcript)) {
        std::cerr << "im-sim: cannot open transcript " << options.transcript->string() << '\n';
        return 1;
    }
    std::string error;
    vartelo::UniqueFd listener = vartelo::listenLocal(options.socket, error);
    if (!listener.valid()) {
        std::cerr << "im-sim: " << error << '\n';
        return 1;
    }
    struct stat ours {};
    ::lstat(options.socket.c_str(), &ours);

    Service service(options, transcript);
    std::list<Connection> connections;
    while (!stopRequested) {
        const auto nextChat = service.showDueChats();
        std::vector<pollfd> fds;
        fds.push_back({listener.get(), POLLIN, 0});
        for (const Connection& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
        const int timeout = nextChat ? static_cast<int>(nextChat->count()) : 500;
        const int ready = ::poll(fds.data(), fds.size(), std::min(timeout, 500));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::size_t index = 1;
        for (auto it = connections.begin(); it != connections.end(); ++index) {
            bool keep = true;
            if (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) {
                char chunk[4096];
                const ssize_t n = ::recv(it->fd.get(), chunk, sizeof chunk, 0);
                if (n > 0) {
                    it->buffer.append(chunk, static_cast<std::size_t>(n));
                    keep = answerLines(service, *it);
                } else if (n == 0 || errno != EINTR) {
                    keep = false;
                }
            }
            it = keep ? std::next(it) : connections.erase(it);
        }
        if (fds[0].revents & POLLIN) {
            vartelo::UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // Only the user who runs the client may drive its windows.
            if (peer.valid() && vartelo::peerIsSameUser(peer.get())) {
                // A peer that stops reading must not stall the client for everyone.
                timeval limit{2, 0};
                setsockopt(peer.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                connections.push_back({std::move(peer), {}});
            }
        }
    }
    if (sameSocketFile(options.socket, ours)) ::unlink(options.socket.c_str());
    return 0;
}

}  // namespace imsim

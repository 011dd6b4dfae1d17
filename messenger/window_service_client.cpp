#include "messenger/window_service_client.h"

// The window service runs beside im-sim on Unix-like systems only.
#if !defined(_WIN32)

#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "messenger/local_socket.h"
#include "messenger/process_runner.h"

namespace vartelo {

namespace {

using nlohmann::json;

std::string line(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> call(WindowServiceClient& client, const json& request) {
    const auto reply = client.exchange(line(request));
    if (!reply) return std::nullopt;
    json parsed = json::parse(*reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.value("ok", false)) return std::nullopt;
    return parsed;
}

}  // namespace

std::filesystem::path defaultWindowServiceSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "aliim.sock";
    return std::filesystem::path("/tmp") / ("aliim-" + std::to_string(getuid()) + ".sock");
}

WindowServiceClient::WindowServiceClient(std::filesystem::path socketPath, std::chrono::milliseconds ioLimit)
    : m_socketPath(std::move(socketPath)), m_ioLimit(ioLimit) {}

std::optional<std::string> WindowServiceClient::exchange(const std::string& requestLine) {
    UniqueFd fd = connectLocal(m_socketPath, m_ioLimit);
    if (!fd.valid()) return std::nullopt;
    if (!writeAll(fd.get(), requestLine + "\n")) return std::nullopt;
    std::string buffer;
    return readLine(fd.get(), buffer);
}

WindowHandle WindowServiceClient::findWindow(const std::string& windowClass, const std::string& title) {
    const auto reply = call(*this, {{"op", "find"}, {"class", windowClass}, {"title", title}});
    if (!reply) return 0;
    return reply->value("window", WindowHandle{0});
}

std::vector<WindowHandle> WindowServiceClient::children(WindowHandle window) {
    const auto reply = call(*this, {{"op", "children"}, {"window", window}});
    std::vector<WindowHandle> result;
    if (!reply || !reply->contains("children") || !(*reply)["children"].is_array()) return result;
    for (const json& child : (*reply)["children"])
        if (child.is_number_unsigned()) result.push_back(child.get<WindowHandle>());
    return result;
}

bool WindowServiceClient::setText(WindowHandle window, const std::string& text) {
    return call(*this, {{"op", "settext"}, {"window", window}, {"text", text}}).has_value();
}

bool WindowServiceClient::postEnter(WindowHandle window) {
    return call(*this, {{"op", "key"}, {"window", window}, {"key", 13}}).has_value();
}

std::optional<std::string> WindowServiceClient::windowText(WindowHandle window) {
    const auto reply = call(*this, {{"op", "gettext"}, {"window", window}});
    if (!reply || !reply->contains("text") || !(*reply)["text"].is_string()) return std::nullopt;
    return (*reply)["text"].get<std::string>();
}

bool WindowServiceClient::runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds limit) {
    return runProgramAndWait(program, arguments, limit).started;
}

}  // namespace vartelo

#endif

// im-sim: the stand-in AliWangWang seller client.
//
//   im-sim serve [--socket PATH] [--transcript FILE] [--layout workbench|window|single|all]
//                [--open-delay MS|never]
//   im-sim [--socket PATH] 'aliim:sendmsg?uid=cntaobao<seller>&touid=cntaobao<buyer>'
//   im-sim register
//
// The socket defaults to $XDG_RUNTIME_DIR/aliim.sock, else /tmp/aliim-<uid>.sock,
// the same rule the seller program follows.

#include <charconv>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messenger/local_socket.h"
#include "messenger/window_service_client.h"
#include "registration.h"
#include "server.h"

namespace {

constexpr const char* usage =
    "usage: im-sim serve [--socket PATH] [--transcript FILE] [--layout workbench|window|single|all] "
    "[--open-delay MS|never] [--stamp] [--input-limit UNITS]\n"
    "       im-sim [--socket PATH] 'aliim:sendmsg?uid=cntaobao<seller>&touid=cntaobao<buyer>'\n"
    "       im-sim register\n";

int fail(const std::string& message, int code = 2) {
    std::cerr << "im-sim: " << message << '\n';
    return code;
}

int runServe(const std::vector<std::string>& args) {
    imsim::ServeOptions options;
    options.socket = vartelo::defaultWindowServiceSocket();
    options.layouts = *imsim::parseLayouts("all");
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--stamp") {
            options.stamp = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("missing value after " + option + "\n" + usage);
        const std::string& value = args[++i];
        if (option == "--socket") {
            options.socket = value;
        } else if (option == "--transcript") {
            options.transcript = value;
        } else if (option == "--layout") {
            const auto layouts = imsim::parseLayouts(value);
            if (!layouts) return fail("unknown layout " + value);
            options.layouts = *layouts;
        } else if (option == "--open-delay" && value == "never") {
            options.neverSwitch = true;
        } else if (option == "--open-delay") {
            long long ms = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (ec != std::errc{} || ptr != value.data() + value.size() || ms < 0) return fail("bad --open-delay");
            options.openDelay = std::chrono::milliseconds{ms};
        } else if (option == "--input-limit") {
            std::size_t units = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), units);
            if (ec != std::errc{} || ptr != value.data() + value.size()) return fail("bad --input-limit");
            options.inputLimit = units;
        } else {
            return fail("unknown option " + option + "\n" + usage);
        }
    }
    return imsim::serve(options);
}

// Hands the chat request to the running client, every argument as received, and
// ends: the seller program waits for this process before it looks for the chat.
int handOver(const std::filesystem::path& socket, const std::vector<std::string>& argv) {
    vartelo::WindowServiceClient client(socket);
    const nlohmann::json request{{"op", "open"}, {"argv", argv}};
    const auto reply = client.exchange(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!reply) return fail("no client running on " + socket.string(), 1);
    const auto parsed = nlohmann::json::parse(*reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.value("ok", false))
        return fail(parsed.is_object() ? parsed.value("error", "request refused") : "bad reply");
    return 0;
}

int runRegister() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find own executable", 1);
    std::string error;
    if (imsim::registerHandler(executable, error) != 0) return fail(error, 1);
    std::cout << "im-sim: registered " << executable.string() << " for aliim: addresses\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return fail(usage);
    if (args[0] == "serve") return runServe({args.begin() + 1, args.end()});
    if (args[0] == "register" && args.size() == 1) return runRegister();
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << usage;
        return 0;
    }

    std::filesystem::path socket = vartelo::defaultWindowServiceSocket();
    std::size_t first = 0;
    if (args[0] == "--socket") {
        if (args.size() < 3) return fail(usage);
        socket = args[1];
        first = 2;
    }
    if (args[first].rfind("aliim:", 0) != 0) return fail(usage);
    return handOver(socket, {args.begin() + static_cast<std::ptrdiff_t>(first), args.end()});
}

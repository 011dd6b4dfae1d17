#pragma once
// `im-sim serve`: the running client. It keeps the window tree and answers the
// window service's JSON lines on a Unix-domain socket that only its own user
// may use.

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>

#include "window_tree.h"

namespace imsim {

struct ServeOptions {
    std::filesystem::path socket;
    std::optional<std::filesystem::path> transcript;  // unset: standard output
    std::set<Layout> layouts;
    // How long after a chat request its windows appear (a real client shows
    // them some time after the request process has ended).
    std::chrono::milliseconds openDelay{0};
    // A client stuck on one chat: it shows the first chat it is asked for at
    // once and takes every later request without showing anything.
    bool neverSwitch = false;
    // Each transcript line also carries "at", when Enter arrived in
    // milliseconds since the epoch, so that a checker can order the messages
    // against what the marketplace saw.
    bool stamp = false;
    // The most UTF-16 units an input box takes (0: no bound); a longer text is
    // cut there, as an edit control with a text limit cuts what it is given.
    std::size_t inputLimit = 0;
};

int serve(const ServeOptions& options);

}  // namespace imsim

#pragma once
// MessengerBridge: every text to a buyer goes through sendToBuyer. It starts the
// seller client with an aliim: chat address, finds the chat's input box by
// window class, title and child path, sets the text and posts Enter.

#include "messenger/window_system.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace vartelo {

struct ChatWindowVariant {
    const char* windowClass;
    enum class Title { Workbench, WorkbenchWindow, SingleChat } title;
    const char* childPath;
};

class MessengerBridge {
public:
    // clientPath is read afresh for every attempt (the program passes
    // loadClientPath on its store). delay(ms) waits while keeping the caller's
    // event loop running (the GUI passes one that processes events when called
    // on the user-interface thread); unset, it sleeps.
    MessengerBridge(std::function<std::string()> clientPath, WindowSystem& windows,
                    std::function<void(std::chrono::milliseconds)> delay = {});

    // True when the text was set into a chat input box found by this send and
    // Enter was posted; false when no variant found a box within the bound.
    // Sends never overlap: concurrent callers run one after the other.
    bool sendToBuyer(const std::string& senderAccount, const std::string& buyerNick, const std::string& text);

    // The bound on searching for the chat input box (about 10 s by default).
    void setSearchBound(std::chrono::milliseconds bound);

    static WindowHandle walkChildPath(WindowSystem& windows, WindowHandle top, const std::string& childPath);

private:
    std::function<std::string()> m_clientPath;
    WindowSystem& m_windows;
    std::function<void(std::chrono::milliseconds)> m_delay;
    std::chrono::milliseconds m_bound{10000};
    std::mutex m_sendLock;
};

}  // namespace vartelo

#pragma once
// MessengerBridge: every text to a buyer goes through sendToBuyer. It starts the
// seller client with an aliim: chat address, finds the chat's input box by
// window class, title and child path, sets the text and posts Enter.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "messenger/send_turns.h"
#include "messenger/window_system.h"

namespace vartelo {

struct ChatWindowVariant {
    const char* windowClass;
    enum class Title { Workbench, WorkbenchWindow, SingleChat } title;
    const char* childPath;
    // The workbench windows show whichever chat the client has open; the chat
    // pane's header beside the input box names that chat's contact. Null where
    // the title names the buyer.
    const char* headerPath;
};

// The three places of the chat input box, in the order they are tried.
const std::array<ChatWindowVariant, 3>& chatWindowVariants();

// The variant's window title, by plain concatenation of the names.
std::string chatWindowTitle(const ChatWindowVariant& variant, const std::string& senderAccount,
                            const std::string& buyerNick);

// "aliim:sendmsg?uid=cntaobao<sender>&touid=cntaobao<buyer>", the names unchanged.
std::string chatAddress(const std::string& senderAccount, const std::string& buyerNick);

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
    // A box is this buyer's only when its window's title, or for the workbench
    // windows the chat header's text, names the buyer byte for byte; the search
    // goes on (within the bound) while the client still shows another chat, and
    // the header is read again before the text goes in and before Enter.
    // Sends never overlap: concurrent callers run one after the other. A send
    // started on a thread that is already inside a send (from an event handled
    // during the waits) fails at once without touching any window.
    bool sendToBuyer(const std::string& senderAccount, const std::string& buyerNick, const std::string& text);

    // The bound on searching for the chat input box (about 10 s by default); it
    // also bounds the wait for the started client process.
    void setSearchBound(std::chrono::milliseconds bound);
    // The pause between two searches while no box has been found.
    void setRetryPause(std::chrono::milliseconds pause);

    static WindowHandle walkChildPath(WindowSystem& windows, WindowHandle top, const std::string& childPath);

    static constexpr std::chrono::milliseconds settleDelay{1000};

private:
    struct Found {
        const ChatWindowVariant* variant = nullptr;
        WindowHandle top = 0, box = 0;
    };
    Found findInputBox(const std::string& senderAccount, const std::string& buyerNick);
    bool stillShowsBuyer(const Found& found, const std::string& senderAccount, const std::string& buyerNick);
    bool headerNamesBuyer(const ChatWindowVariant& variant, WindowHandle top, const std::string& buyerNick);
    bool sendInTurn(const std::string& senderAccount, const std::string& buyerNick, const std::string& text);
    void wait(std::chrono::milliseconds ms);

    std::function<std::string()> m_clientPath;
    WindowSystem& m_windows;
    std::function<void(std::chrono::milliseconds)> m_delay;
    std::atomic<std::chrono::milliseconds> m_bound{std::chrono::milliseconds{10000}};
    std::atomic<std::chrono::milliseconds> m_pause{std::chrono::milliseconds{500}};
    SendTurns m_turns;
};

}  // namespace vartelo

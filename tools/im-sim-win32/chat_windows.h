#pragma once
// The stand-in client's chat windows: the top-level windows with the classes and
// titles the sender looks for, a tree of panes beneath each with the input box
// at its child path, and decoy siblings so that a wrong path lands on a wrong pane.
// The workbench windows show one chat at a time; the first child of their chat
// pane (3-6-1, 4-5-1) is a header whose text is that chat's buyer nick.

#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace imsim {

enum class Layout { Workbench, Window, Single, All, Shallow };

std::optional<Layout> parseLayout(const std::wstring& name);

struct ChatRequest {
    std::wstring seller;
    std::wstring buyer;
};

// "aliim:sendmsg?uid=cntaobao<seller>&touid=cntaobao<buyer>"; the seller ends at
// the first "&touid=cntaobao", the buyer is the rest, byte for byte.
std::optional<ChatRequest> parseChatAddress(const std::wstring& address);

class ChatWindows {
public:
    ChatWindows(HINSTANCE instance, Layout layout, std::wstring transcriptPath);
    ChatWindows(const ChatWindows&) = delete;
    ChatWindows& operator=(const ChatWindows&) = delete;

    bool registerClasses();
    // Shows the chat in the layout's windows: a workbench per seller that switches
    // to the newest buyer, a single chat window per buyer and seller.
    void show(const ChatRequest& request);

private:
    struct Chat {
        std::wstring kind;  // "workbench", "window" or "single": the transcript's window field
        std::wstring seller;
        std::wstring buyer;
        HWND top = nullptr;
        HWND header = nullptr;
        HWND input = nullptr;
    };
    struct Pane {
        ChatWindows* owner = nullptr;
        Chat* chat = nullptr;
        bool input = false;
    };

    static LRESULT CALLBACK paneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Chat* findChat(const std::wstring& kind, const std::wstring& seller, const std::wstring& buyer);
    void openChat(const std::wstring& kind, const wchar_t* windowClass, const std::wstring& title,
                  const std::vector<int>& path, bool withHeader, const ChatRequest& request);
    HWND createPane(HWND parent, Chat* chat, bool input, const wchar_t* windowClass, const std::wstring& title,
                    DWORD style);
    void buildPath(HWND parent, Chat* chat, const std::vector<int>& path, std::size_t level, bool decoy,
                   bool withHeader);
    void record(const Pane& pane, const std::wstring& text);

    HINSTANCE m_instance;
    Layout m_layout;
    std::wstring m_transcriptPath;
    std::deque<Chat> m_chats;  // stable addresses: panes point into it
    std::deque<Pane> m_panes;
};

}  // namespace imsim

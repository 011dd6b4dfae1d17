// im-sim-win32: the stand-in seller client on Windows, Win32 API only.
//
//   im-sim-win32 serve [--transcript FILE] [--layout workbench|window|single|all|shallow]
//                      [--open-delay MS|never]
//       runs the client: one instance per desktop session, chat windows on request,
//       one JSON line {"seller","buyer","text","window"} per Enter on a chat box.
//       --open-delay shows each requested chat that long after the hand-over, as a
//       slow client does; "never" shows the first chat at once and no later one.
//   im-sim-win32 "aliim:sendmsg?uid=cntaobao<seller>&touid=cntaobao<buyer>"
//       hands the chat request to the running client and exits: 0 handed over,
//       2 no client running or request refused, 64 anything but exactly one address
//       (a command line split into several arguments is refused, never guessed at).

#include <windows.h>

#include <cwchar>
#include <map>
#include <string>

#include "chat_windows.h"

namespace {

constexpr const wchar_t* kControlClass = L"VarteloImSimWin32";
constexpr ULONG_PTR kChatRequestTag = 0x414c494d;  // "ALIM"
constexpr UINT kHandOverLimitMs = 5000;

// The running client: its windows, and the chat requests not shown yet.
struct Client {
    Client(imsim::ChatWindows& windows, UINT delayMs, bool never)
        : chats(windows), openDelayMs(delayMs), neverSwitch(never) {}

    imsim::ChatWindows& chats;
    UINT openDelayMs;
    bool neverSwitch;
    bool shownFirst = false;
    std::map<UINT_PTR, imsim::ChatRequest> pending;  // by timer id
    UINT_PTR nextTimer = 1;

    void take(HWND control, const imsim::ChatRequest& request) {
        if (neverSwitch) {
            if (!shownFirst) chats.show(request);
            shownFirst = true;
        } else if (openDelayMs == 0) {
            chats.show(request);
        } else {
            const UINT_PTR id = nextTimer++;
            pending.emplace(id, request);
            SetTimer(control, id, openDelayMs, nullptr);
        }
    }
    void due(HWND control, UINT_PTR id) {
        KillTimer(control, id);
        const auto it = pending.find(id);
        if (it == pending.end()) return;
        chats.show(it->second);
        pending.erase(it);
    }
};

HWND findRunningClient() {
    return FindWindowExW(HWND_MESSAGE, nullptr, kControlClass, nullptr);
}

LRESULT CALLBACK controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* client = reinterpret_cast<Client*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (!client || data->dwData != kChatRequestTag || data->cbData % sizeof(wchar_t) != 0) return FALSE;
            const std::wstring address(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
            const auto request = imsim::parseChatAddress(address);
            if (!request) return FALSE;
            client->take(window, *request);
            return TRUE;
        }
        case WM_TIMER:
            if (client) client->due(window, wParam);
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

int serve(HINSTANCE instance, int argc, wchar_t** argv) {
    std::wstring transcript;
    imsim::Layout layout = imsim::Layout::All;
    UINT openDelayMs = 0;
    bool neverSwitch = false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--transcript" && i + 1 < argc) {
            transcript = argv[++i];
        } else if (option == L"--layout" && i + 1 < argc) {
            const auto parsed = imsim::parseLayout(argv[++i]);
            if (!parsed) return 64;
            layout = *parsed;
        } else if (option == L"--open-delay" && i + 1 < argc) {
            const std::wstring value = argv[++i];
            if (value == L"never") {
                neverSwitch = true;
                continue;
            }
            wchar_t* end = nullptr;
            const unsigned long ms = std::wcstoul(value.c_str(), &end, 10);
            if (value.empty() || *end != L'\0' || value[0] == L'-' || ms > 600000) return 64;
            openDelayMs = static_cast<UINT>(ms);
        } else {
            return 64;
        }
    }
    if (findRunningClient()) return 3;

    imsim::ChatWindows chats(instance, layout, transcript);
    Client client(chats, openDelayMs, neverSwitch);
    WNDCLASSEXW control{};
    control.cbSize = sizeof(control);
    control.lpfnWndProc = controlProc;
    control.hInstance = instance;
    control.lpszClassName = kControlClass;
    if (!RegisterClassExW(&control) || !chats.registerClasses()) return 1;
    if (!CreateWindowExW(0, kControlClass, L"im-sim", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, &client)) {
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

int handOver(const std::wstring& address) {
    HWND client = findRunningClient();
    if (!client) return 2;
    COPYDATASTRUCT data{};
    data.dwData = kChatRequestTag;
    data.cbData = static_cast<DWORD>(address.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(address.data());
    DWORD_PTR accepted = FALSE;
    const LRESULT sent = SendMessageTimeoutW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandOverLimitMs, &accepted);
    return sent && accepted == TRUE ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"serve") return serve(GetModuleHandleW(nullptr), argc, argv);
    if (argc == 2 && std::wstring(argv[1]).rfind(L"aliim:", 0) == 0) return handOver(argv[1]);
    return 64;
}

#include "chat_windows.h"

#include <cstdio>

#include "messenger/win32_text.h"

namespace imsim {

namespace {

constexpr const wchar_t* kPaneClass = L"ImSimPane";
constexpr const wchar_t* kAddressPrefix = L"aliim:sendmsg?uid=cntaobao";
constexpr const wchar_t* kBuyerSeparator = L"&touid=cntaobao";

std::string jsonString(const std::wstring& text) {
    const std::string utf8 = vartelo::utf8FromWide(text);
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

}  // namespace

std::optional<Layout> parseLayout(const std::wstring& name) {
    if (name == L"workbench") return Layout::Workbench;
    if (name == L"window") return Layout::Window;
    if (name == L"single") return Layout::Single;
    if (name == L"all") return Layout::All;
    if (name == L"shallow") return Layout::Shallow;
    return std::nullopt;
}

std::optional<ChatRequest> parseChatAddress(const std::wstring& address) {
    const std::wstring prefix = kAddressPrefix;
    if (address.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const auto separator = address.find(kBuyerSeparator, prefix.size());
    if (separator == std::wstring::npos) return std::nullopt;
    ChatRequest request;
    request.seller = address.substr(prefix.size(), separator - prefix.size());
    request.buyer = address.substr(separator + std::wstring(kBuyerSeparator).size());
    return request;
}

ChatWindows::ChatWindows(HINSTANCE instance, Layout layout, std::wstring transcriptPath)
    : m_instance(instance), m_layout(layout), m_transcriptPath(std::move(transcriptPath)) {}

bool ChatWindows::registerClasses() {
    for (const wchar_t* name : {L"StandardFrame", L"StandardWindow", kPaneClass}) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &ChatWindows::paneProc;
        windowClass.hInstance = m_instance;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = name;
        if (!RegisterClassExW(&windowClass)) return false;
    }
    return true;
}

void ChatWindows::show(const ChatRequest& request) {
    const bool all = m_layout == Layout::All;
    if (m_layout == Layout::Workbench || all) {
        openChat(L"workbench", L"StandardFrame", request.seller + L" - 客服工作台", {3, 6, 2, 3}, true, request);
    }
    if (m_layout == Layout::Window || all) {
        openChat(L"window", L"StandardWindow", request.seller + L"--客服工作台", {4, 5, 2, 3}, true, request);
    }
    if (m_layout == Layout::Single || all) {
        openChat(L"single", L"StandardFrame", request.buyer + L" - " + request.seller, {7, 2, 3}, false, request);
    }
    if (m_layout == Layout::Shallow) {
        // The workbench of an older client: the same title, fewer panes than 3-6-2-3 asks for.
        openChat(L"workbench", L"StandardFrame", request.seller + L" - 客服工作台", {3, 6, 2}, false, request);
    }
}

ChatWindows::Chat* ChatWindows::findChat(const std::wstring& kind, const std::wstring& seller,
                                         const std::wstring& buyer) {
    for (Chat& chat : m_chats) {
        if (!chat.top || chat.kind != kind || chat.seller != seller) continue;
        if (kind == L"single" && chat.buyer != buyer) continue;
        return &chat;
    }
    return nullptr;
}

void ChatWindows::openChat(const std::wstring& kind, const wchar_t* windowClass, const std::wstring& title,
                           const std::vector<int>& path, bool withHeader, const ChatRequest& request) {
    if (Chat* open = findChat(kind, request.seller, request.buyer)) {
        if (open->buyer != request.buyer) {
            // The workbench switches to the newest chat; the other chat's unsent
            // draft is not carried over.
            open->buyer = request.buyer;
            if (open->header) SetWindowTextW(open->header, request.buyer.c_str());
            if (open->input) SetWindowTextW(open->input, L"");
        }
        SetWindowPos(open->top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    Chat& chat = m_chats.emplace_back(Chat{kind, request.seller, request.buyer, nullptr, nullptr, nullptr});
    chat.top = createPane(nullptr, &chat, false, windowClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    if (chat.top) buildPath(chat.top, &chat, path, 0, false, withHeader);
}

HWND ChatWindows::createPane(HWND parent, Chat* chat, bool input, const wchar_t* windowClass, const std::wstring& title,
                             DWORD style) {
    Pane& pane = m_panes.emplace_back(Pane{this, chat, input});
    return CreateWindowExW(0, windowClass, title.c_str(), style, 40, 40, parent ? 60 : 480, parent ? 20 : 360, parent,
                           nullptr, m_instance, &pane);
}

// At each level the pane on the path has decoys before it and one after it; the
// decoy just before it repeats the rest of the path, so a walk that is off by one
// at any level still ends on a pane and its Enter shows up as "decoy". In the
// chat pane the header takes the first place.
void ChatWindows::buildPath(HWND parent, Chat* chat, const std::vector<int>& path, std::size_t level, bool decoy,
                            bool withHeader) {
    const int target = path[level];
    const bool last = level + 1 == path.size();
    const bool chatPane = withHeader && !decoy && level + 2 == path.size();
    std::vector<HWND> panes;
    for (int position = 1; position <= target + 1; ++position) {
        const bool onPath = position == target;
        const bool input = onPath && last && !decoy;
        if (chatPane && position == 1 && !onPath) {
            chat->header = createPane(parent, chat, false, kPaneClass, chat->buyer, WS_CHILD | WS_VISIBLE);
            if (!chat->header) return;
            panes.push_back(chat->header);
            continue;
        }
        HWND pane = createPane(parent, chat, input, kPaneClass, input ? L"input" : L"pane", WS_CHILD | WS_VISIBLE);
        if (!pane) return;
        if (input) chat->input = pane;
        panes.push_back(pane);
        if (!last && (onPath || position == target - 1)) {
            buildPath(pane, chat, path, level + 1, decoy || !onPath, withHeader);
        }
    }
    // Fix the Z order to the creation order whatever the system did on creation.
    for (HWND pane : panes) {
        SetWindowPos(pane, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void ChatWindows::record(const Pane& pane, const std::wstring& text) {
    const std::wstring window = pane.input ? pane.chat->kind : std::wstring(L"decoy");
    const std::string line = "{\"seller\":" + jsonString(pane.chat->seller) +
                             ",\"buyer\":" + jsonString(pane.chat->buyer) + ",\"text\":" + jsonString(text) +
                             ",\"window\":" + jsonString(window) + "}\n";
    if (m_transcriptPath.empty()) return;
    HANDLE file = CreateFileW(m_transcriptPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK ChatWindows::paneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* pane = reinterpret_cast<Pane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (pane && message == WM_KEYDOWN && wParam == VK_RETURN) {
        // Enter sends the box's whole content and leaves the box empty, as the client does.
        pane->owner->record(*pane, windowText(window));
        if (pane->input) SetWindowTextW(window, L"");
        return 0;
    }
    if (pane && message == WM_DESTROY && pane->chat->top == window) pane->chat->top = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace imsim

#pragma once
// Runs the Win32 stand-in client for one test and reads what it sent.

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace wintest {

struct SentLine {
    std::string seller;
    std::string buyer;
    std::string text;
    std::string window;
};

// The client installed as the registered aliim handler would be, given by path.
class StandIn {
public:
    // Starts "serve --layout <layout> --open-delay <openDelay> --transcript
    // <fresh file>" and waits until it takes requests. openDelay: milliseconds,
    // or "never" for a client that shows only the first chat asked for.
    StandIn(const std::string& clientPath, const std::string& layout, const std::string& openDelay = "0");
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool ready() const { return m_ready; }
    // Every line of the transcript so far.
    std::vector<SentLine> lines() const;
    // Waits (bounded) until at least count lines are there, then returns them all.
    std::vector<SentLine> waitForLines(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    std::wstring m_transcript;
    PROCESS_INFORMATION m_process{};
    bool m_ready = false;
};

std::string chatAddress(const std::string& seller, const std::string& buyer);
std::string windowTextUtf8(HWND window);
// A fresh path in the temp directory (the file itself is not created).
std::wstring freshTempPath(const wchar_t* prefix);
std::string readFileBytes(const std::wstring& path);

}  // namespace wintest

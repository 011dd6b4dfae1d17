#pragma once
// What the checks of the files, the lock and the console share: the data
// folder under a Chinese user name, raw file access that bypasses the code
// under test, and copies of this program started as children.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace wintest {

// C:\Users\张三\Desktop\发卡 数据: a user and a folder named the way a Chinese
// Windows names them, with a space, outside the ANSI code page of the prefix.
std::filesystem::path dataFolder();

// The file's bytes, read with every sharing allowed; empty when it cannot be read.
std::string rawRead(const std::filesystem::path& file);
// Written in place (no temporary, no rename), as an editor that saves into the file.
bool rawWriteInPlace(const std::filesystem::path& file, const std::string& bytes);
// The files in a folder, by name (UTF-8).
std::vector<std::string> namesIn(const std::filesystem::path& folder);

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

// This test program copied into the data folder's tool folder under the name
// the command-line tool has: children start from a Chinese path too.
std::filesystem::path childProgram();

// A copy of this program started with a helper mode, its standard input and
// output on pipes and its standard error on NUL.
class Child {
public:
    Child(const std::vector<std::string>& arguments);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_process.hProcess != nullptr; }
    // One line of its output without the line end; empty at its end.
    std::string readLine();
    // Everything it writes until it ends.
    std::string readAll();
    void closeInput();
    // Its exit code, or -1 when it did not end within the limit.
    long wait(DWORD milliseconds = 30000);
    void kill();

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_input = nullptr;   // our end of its standard input
    HANDLE m_output = nullptr;  // our end of its standard output
    std::string m_buffered;
};

// The helper modes (argv[1]); -1 when argv names none.
int filesHelperMode(int argc, wchar_t** argv);

}  // namespace wintest

// Whole-file replaces, change stamps and the settings file, on a data folder
// whose path the ANSI code page cannot spell.

#include <windows.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>

#include "files_cases.h"
#include "files_support.h"
#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/file_stamp.h"
#include "store/settings_file.h"
#include "store/utf8_path.h"
#include "tools/vartelo-cli/files.h"
#include "win32_check.h"

namespace wintest {

namespace {

const std::filesystem::path& settingsPath() {
    static const auto path = vartelo::SettingsFile::defaultPath(dataFolder());
    return path;
}

std::filesystem::path csvPath() {
    return dataFolder() / L"\u5bfc\u51fa \u8bb0\u5f55.csv";  // 导出 记录.csv
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Nothing but the named files: no temporary left behind by a failed replace.
void onlyTheseFilesBeside(const std::vector<std::string>& expected) {
    for (const std::string& name : namesIn(dataFolder())) {
        bool known = false;
        for (const std::string& e : expected) known = known || name == e;
        if (!known) fail(__FILE__, __LINE__, "left in the data folder: " + name);
    }
}

// A version the reader can tell whole from cut: its number and length at the
// start, its number again at the end.
std::string version(int n) {
    const std::size_t length = 40000 + static_cast<std::size_t>(n % 7) * 9000;
    std::string text = "BEGIN " + std::to_string(n) + " " + std::to_string(length) + "\n";
    const std::string end = "END " + std::to_string(n) + "\n";
    while (text.size() + end.size() < length) text += "卡号,卡密,买家 张三\n";
    text.resize(length - end.size(), '#');
    return text + end;
}

void pathIsOutsideTheCodePage() {
    // Without this the checks below would pass with narrow paths too.
    const std::wstring name = dataFolder().wstring();
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &lossy);
    WCHECK(lossy);
    std::error_code ec;
    std::filesystem::remove_all(dataFolder(), ec);
    WCHECK(std::filesystem::create_directories(dataFolder(), ec));
    WCHECK_EQ(utf8(dataFolder().wstring()), std::string("C:\\Users\\张三\\Desktop\\发卡 数据"));
}

void settingsAndExportAreWrittenWhole() {
    vartelo::SettingsFile settings(settingsPath());
    WCHECK(settings.writeSetting("阿里旺旺名", "阿里旺旺名称", "张三的小店"));
    WCHECK_EQ(settings.readSetting("阿里旺旺名", "阿里旺旺名称"), std::string("张三的小店"));
    // Written as Windows writes profiles: CRLF.
    WCHECK_EQ(rawRead(settingsPath()), std::string("[阿里旺旺名]\r\n阿里旺旺名称=张三的小店\r\n"));

    const std::string csv = "\xEF\xBB\xBF订单号,买家,卡号\r\n2013,张三,KA-1\r\n";
    std::string error;
    WCHECK(vartelo::writeFileAtomically(csvPath(), csv, error));
    std::string read;
    WCHECK(vartelo::cli::readFileBytes(csvPath(), read, error));
    WCHECK_EQ(read, csv);
    WCHECK(!vartelo::cli::readFileBytes(dataFolder() / L"\u6ca1\u6709.csv", read, error));
    WCHECK_EQ(error, std::string("no such file"));
    WCHECK(!vartelo::cli::readFileBytes(dataFolder(), read, error));
    WCHECK_EQ(error, std::string("it is a directory"));
    onlyTheseFilesBeside({"设置保存文件.ini", "导出 记录.csv"});
}

// A reader in another process never sees a cut file while the writer replaces
// it again and again; readers hold the file the way the C runtime opens it
// (no delete sharing), so the writer also has to get past them.
void readerNeverSeesHalfAFile() {
    std::string error;
    WCHECK(vartelo::writeFileAtomically(csvPath(), version(0), error));
    Child reader({"read-loop", utf8(csvPath().wstring())});
    WCHECK(reader.started());
    WCHECK_EQ(reader.readLine(), std::string("reading"));
    int failedWrites = 0;
    constexpr int kVersions = 120;
    for (int n = 1; n <= kVersions; ++n) {
        if (!vartelo::writeFileAtomically(csvPath(), version(n), error)) {
            ++failedWrites;
            fail(__FILE__, __LINE__, "write " + std::to_string(n) + ": " + error);
        }
    }
    WCHECK(vartelo::writeFileAtomically(csvPath(), "LAST\n", error));
    const std::string report = reader.readLine();
    WCHECK_EQ(reader.wait(), 0L);
    // "whole=<reads> cut=<reads>"
    WCHECK(contains(report, " cut=0"));
    WCHECK(!contains(report, "whole=0 "));
    std::printf("    reader: %s\n", report.c_str());
    WCHECK_EQ(failedWrites, 0);
    WCHECK_EQ(rawRead(csvPath()), std::string("LAST\n"));
}

void settingsReadWhileWrittenInOneProcess() {
    vartelo::SettingsFile writer(settingsPath());
    vartelo::SettingsFile reader(settingsPath());
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, reads{0};
    std::thread readerThread([&] {
        while (!done) {
            const std::string value = reader.readSetting("阿里旺旺名", "阿里旺旺名称");
            if (value != "张三的小店" && value != "李四的小店") ++wrong;
            ++reads;
            // The delivery thread reads a few keys a pass, not without pause:
            // a reader that never let go would hold off every replace (and
            // Wine keeps a file busy a little after its last reader closed it).
            Sleep(20);
        }
    });
    // Every read is whole. A write may still meet the reader at each of its
    // tries (Wine keeps a file busy a while after it was closed); it then
    // fails and leaves the old value, which is what the reader must see.
    int written = 0, refused = 0;
    std::string last = "张三的小店";
    for (int i = 0; i < 100; ++i) {
        const std::string value = i % 2 ? "李四的小店" : "张三的小店";
        std::string error;
        if (writer.writeSetting("阿里旺旺名", "阿里旺旺名称", value, error)) {
            ++written;
            last = value;
        } else {
            ++refused;
            WCHECK(contains(error, "another program"));
        }
    }
    done = true;
    readerThread.join();
    std::printf("    %d writes, %d met the reader at every try, %d reads\n", written, refused, reads.load());
    WCHECK_EQ(wrong.load(), 0);
    WCHECK(reads.load() > 0);
    WCHECK(written > 50);
    WCHECK_EQ(reader.readSetting("阿里旺旺名", "阿里旺旺名称"), last);
}

void readOnlyTargetKeepsItsText() {
    const std::string before = rawRead(settingsPath());
    const std::string csvBefore = rawRead(csvPath());
    WCHECK(SetFileAttributesW(settingsPath().c_str(), FILE_ATTRIBUTE_READONLY));
    WCHECK(SetFileAttributesW(csvPath().c_str(), FILE_ATTRIBUTE_READONLY));

    vartelo::SettingsFile settings(settingsPath());
    std::string error;
    WCHECK(!settings.writeSetting("阿里旺旺名", "阿里旺旺名称", "王五的小店", error));
    WCHECK(contains(error, "C:\\Users\\张三\\Desktop\\发卡 数据\\设置保存文件.ini"));
    WCHECK(contains(error, "read-only"));
    WCHECK_EQ(rawRead(settingsPath()), before);
    WCHECK(!vartelo::writeFileAtomically(csvPath(), "new", error));
    WCHECK(contains(error, "read-only"));
    WCHECK_EQ(rawRead(csvPath()), csvBefore);
    onlyTheseFilesBeside({"设置保存文件.ini", "导出 记录.csv"});

    WCHECK(SetFileAttributesW(settingsPath().c_str(), FILE_ATTRIBUTE_NORMAL));
    WCHECK(SetFileAttributesW(csvPath().c_str(), FILE_ATTRIBUTE_NORMAL));
    WCHECK(settings.writeSetting("阿里旺旺名", "阿里旺旺名称", "王五的小店", error));
    WCHECK_EQ(settings.readSetting("阿里旺旺名", "阿里旺旺名称"), std::string("王五的小店"));
}

// A table made whole under a name of its own takes its place only when no file
// is there: never over a table another program made meanwhile.
void aNewFileTakesItsPlaceOnlyWhenNoneIsThere() {
    const auto made = dataFolder() / L"\u5df2\u53d1\u5361\u5bc6.edb.new-1";  // 已发卡密.edb.new-1
    const auto table = dataFolder() / L"\u5df2\u53d1\u5361\u5bc6.edb";         // 已发卡密.edb
    std::string error;
    WCHECK(rawWriteInPlace(made, "made first"));
    WCHECK(vartelo::publishNewFile(made, table, error));
    WCHECK_EQ(rawRead(table), std::string("made first"));
    WCHECK(!std::filesystem::exists(made));

    WCHECK(rawWriteInPlace(made, "made second"));
    WCHECK(!vartelo::publishNewFile(made, table, error));
    WCHECK(contains(error, "exists"));
    WCHECK_EQ(rawRead(table), std::string("made first"));
    WCHECK_EQ(rawRead(made), std::string("made second"));
    std::filesystem::remove(made);
    std::filesystem::remove(table);
}

void targetHeldByAnotherProgram() {
    // Held for good (a spreadsheet with the export open): the replace gives up,
    // says so, and the old text stays.
    const std::string csvBefore = rawRead(csvPath());
    const std::string settingsBefore = rawRead(settingsPath());
    {
        Child holder({"hold-file", utf8(csvPath().wstring()), utf8(settingsPath().wstring())});
        WCHECK_EQ(holder.readLine(), std::string("open"));
        std::string error;
        WCHECK(!vartelo::writeFileAtomically(csvPath(), "new", error));
        WCHECK(contains(error, "another program"));
        WCHECK_EQ(rawRead(csvPath()), csvBefore);
        vartelo::SettingsFile settings(settingsPath());
        WCHECK(!settings.writeSetting("阿里旺旺名", "阿里旺旺名称", "赵六的小店", error));
        WCHECK(contains(error, "设置保存文件.ini"));
        WCHECK(contains(error, "another program"));
        WCHECK_EQ(rawRead(settingsPath()), settingsBefore);
        onlyTheseFilesBeside({"设置保存文件.ini", "导出 记录.csv"});
        holder.closeInput();
        WCHECK_EQ(holder.wait(), 0L);
    }
    // Held for a moment (a virus scanner, the indexer): the replace waits it out.
    Child briefly({"hold-file", utf8(csvPath().wstring()), "300"});
    WCHECK_EQ(briefly.readLine(), std::string("open"));
    std::string error;
    WCHECK(vartelo::writeFileAtomically(csvPath(), "after the scanner\n", error));
    WCHECK_EQ(rawRead(csvPath()), std::string("after the scanner\n"));
    WCHECK_EQ(briefly.wait(), 0L);

    WCHECK(!vartelo::writeFileAtomically(dataFolder(), "x", error));
    WCHECK_EQ(error, std::string("it is a directory"));
    WCHECK(!vartelo::writeFileAtomically(dataFolder() / L"\u6ca1\u6709" / L"x.csv", "x", error));
}

void stampsTellChangedFromUnchanged() {
    using vartelo::fileStampOf;
    const auto file = dataFolder() / L"\u914d\u7f6e \u526f\u672c.txt";  // 配置 副本.txt
    std::string error;
    WCHECK(vartelo::writeFileAtomically(file, "value=1\n", error));
    const auto first = fileStampOf(file);
    WCHECK(first && first->exists && first->regular);
    if (!first) return;
    WCHECK_EQ(first->size, 8u);
    WCHECK(first->inode != 0);
    // The times are on the same clock as the C runtime's (seconds since 1970).
    const long long now = static_cast<long long>(std::time(nullptr));
    WCHECK(first->modifiedNs / 1000000000 > now - 60 && first->modifiedNs / 1000000000 < now + 60);
    WCHECK(!vartelo::fileSettledLongAgo(*first));

    // Unchanged: reading and opening it changes nothing.
    (void)rawRead(file);
    WCHECK(fileStampOf(file) == first);

    // Replaced within the same second by a text of the same size: another file.
    WCHECK(vartelo::writeFileAtomically(file, "value=2\n", error));
    const auto replaced = fileStampOf(file);
    WCHECK(replaced && !(*replaced == *first));
    WCHECK(replaced && replaced->inode != first->inode);

    // Rewritten in place with the same size, and its modified time put back as
    // it was (a coarse clock): the change time still tells.
    FILETIME created{}, accessed{}, written{};
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(h, &created, &accessed, &written);
    CloseHandle(h);
    WCHECK(rawWriteInPlace(file, "value=3\n"));
    h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    WCHECK(SetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    const auto inPlace = fileStampOf(file);
    WCHECK(inPlace && replaced && inPlace->modifiedNs == replaced->modifiedNs);
    WCHECK(inPlace && replaced && !(*inPlace == *replaced));

    // Another size; then gone.
    WCHECK(rawWriteInPlace(file, "value=10\n"));
    const auto longer = fileStampOf(file);
    WCHECK(longer && longer->size == 9u);
    WCHECK(DeleteFileW(file.c_str()));
    const auto gone = fileStampOf(file);
    WCHECK(gone && !gone->exists);
    const auto folder = fileStampOf(dataFolder());
    WCHECK(folder && folder->exists && !folder->regular);

    // A file another program holds without sharing can still be looked at.
    Child holder({"hold-file", utf8(csvPath().wstring())});
    WCHECK_EQ(holder.readLine(), std::string("open"));
    const auto held = fileStampOf(csvPath());
    WCHECK(held && held->exists);
    holder.closeInput();
    WCHECK_EQ(holder.wait(), 0L);
}

void settingsSeeAChangeWithinTheSameSecond() {
    vartelo::SettingsFile settings(settingsPath());
    WCHECK(settings.writeSetting("市场", "登录主机", "a.example"));
    WCHECK_EQ(settings.readSetting("市场", "登录主机"), std::string("a.example"));
    // Another program (the command-line tool) replaces the file at once.
    vartelo::SettingsFile other(settingsPath());
    WCHECK(other.writeSetting("市场", "登录主机", "b.example"));
    WCHECK_EQ(settings.readSetting("市场", "登录主机"), std::string("b.example"));
    // An editor saves into it, same size.
    std::string text = rawRead(settingsPath());
    const auto at = text.find("b.example");
    WCHECK(at != std::string::npos);
    if (at == std::string::npos) return;
    text.replace(at, 9, "c.example");
    WCHECK(rawWriteInPlace(settingsPath(), text));
    WCHECK_EQ(settings.readSetting("市场", "登录主机"), std::string("c.example"));
    WCHECK_EQ(settings.readSetting("阿里旺旺名", "阿里旺旺名称"), std::string("王五的小店"));
}

void localTimeAgreesWithWindows() {
    // The C runtime's local time of a moment is the one Windows shows.
    for (const std::time_t t : {std::time_t{1700000000}, std::time_t{1719835200}, std::time(nullptr)}) {
        const std::tm local = vartelo::localTimeOf(t);
        const long long fileTime = (static_cast<long long>(t) + 11644473600LL) * 10000000LL;
        FILETIME utc{static_cast<DWORD>(fileTime & 0xFFFFFFFF), static_cast<DWORD>(fileTime >> 32)};
        SYSTEMTIME utcTime{}, localTime{};
        FileTimeToSystemTime(&utc, &utcTime);
        WCHECK(SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime));
        WCHECK_EQ(local.tm_year + 1900, static_cast<int>(localTime.wYear));
        WCHECK_EQ(local.tm_mon + 1, static_cast<int>(localTime.wMonth));
        WCHECK_EQ(local.tm_mday, static_cast<int>(localTime.wDay));
        WCHECK_EQ(local.tm_hour, static_cast<int>(localTime.wHour));
        WCHECK_EQ(local.tm_min, static_cast<int>(localTime.wMinute));
        WCHECK_EQ(local.tm_sec, static_cast<int>(localTime.wSecond));
    }
    std::tm noon = vartelo::makeLocalTime(2026, 3, 1, 12, 0, 0);
    const std::tm back = vartelo::localTimeOf(std::mktime(&noon));
    WCHECK_EQ(back.tm_mday, 1);
    WCHECK_EQ(back.tm_hour, 12);
    const std::tm now = vartelo::SystemClock().localNow();
    WCHECK(now.tm_year + 1900 >= 2024);
}

}  // namespace

void addReplaceCases(std::vector<Case>& cases) {
    cases.push_back({"the data folder's path is outside the ANSI code page", pathIsOutsideTheCodePage});
    cases.push_back(
        {"settings file and export written whole under the Chinese path", settingsAndExportAreWrittenWhole});
    cases.push_back({"a reader in another process never sees half a file", readerNeverSeesHalfAFile});
    cases.push_back({"settings read while written in one process", settingsReadWhileWrittenInOneProcess});
    cases.push_back({"a read-only target keeps its text and the error names it", readOnlyTargetKeepsItsText});
    cases.push_back({"a target held by another program keeps its text", targetHeldByAnotherProgram});
    cases.push_back({"a new table takes its place only when none is there", aNewFileTakesItsPlaceOnlyWhenNoneIsThere});
    cases.push_back({"stamps tell a changed file from an unchanged one", stampsTellChangedFromUnchanged});
    cases.push_back({"settings see a change within the same second", settingsSeeAChangeWithinTheSameSecond});
    cases.push_back({"local time agrees with Windows", localTimeAgreesWithWindows});
}

}  // namespace wintest

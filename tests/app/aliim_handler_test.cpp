// The desktop's aliim handler lookup, against desktop files and association
// lists written into temporary XDG directories.

#include "messenger/aliim_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vartelo::firstCommandPiece;
using vartelo::registeredAliimCommand;

namespace {

class AliimHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = std::string(tmp ? tmp : "/tmp") + "/aliim-handler-XXXXXX";
        std::vector<char> buffer(base.begin(), base.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        root = buffer.data();
        dataHome = root / "data-home";
        configHome = root / "config-home";
        dataDirA = root / "data-a";
        dataDirB = root / "data-b";
        configDir = root / "config-dir";
        for (const auto& d : {dataHome, configHome, dataDirA, dataDirB, configDir}) fs::create_directories(d);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        setenv("XDG_DATA_DIRS", (dataDirA.string() + ":" + dataDirB.string()).c_str(), 1);
        setenv("XDG_CONFIG_DIRS", configDir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    static void desktop(const fs::path& dataDir, const std::string& id, const std::string& body) {
        write(dataDir / "applications" / id, "[Desktop Entry]\nType=Application\nName=Client\n" + body);
    }

    fs::path root, dataHome, configHome, dataDirA, dataDirB, configDir;
};

TEST_F(AliimHandlerTest, NothingRegisteredGivesNone) {
    desktop(dataHome, "other.desktop", "Exec=/usr/bin/other %u\n");
    write(dataHome / "applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=other.desktop\n");
    EXPECT_EQ(registeredAliimCommand(), std::nullopt);
}

TEST_F(AliimHandlerTest, UserDefaultInDataHome) {
    desktop(dataHome, "im-sim.desktop", "Exec=/opt/im/im-sim %u\nMimeType=x-scheme-handler/aliim;\n");
    write(dataHome / "applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/aliim=im-sim.desktop;\n");
    EXPECT_EQ(registeredAliimCommand(), "/opt/im/im-sim %u");
}

TEST_F(AliimHandlerTest, ConfigHomeListComesFirst) {
    desktop(dataHome, "old.desktop", "Exec=/opt/old/client %u\n");
    desktop(dataHome, "new.desktop", "Exec=/opt/new/client %u\n");
    write(dataHome / "applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/aliim=old.desktop\n");
    write(configHome / "mimeapps.list", "[Default Applications]\nx-scheme-handler/aliim=new.desktop\n");
    EXPECT_EQ(registeredAliimCommand(), "/opt/new/client %u");
}

TEST_F(AliimHandlerTest, DefaultNamingAMissingFileFallsToTheNextCandidate) {
    desktop(dataDirB, "installed.desktop", "Exec=/usr/lib/aliim/client %U\n");
    write(configHome / "mimeapps.list",
          "[Default Applications]\nx-scheme-handler/aliim=gone.desktop;installed.desktop;\n");
    EXPECT_EQ(registeredAliimCommand(), "/usr/lib/aliim/client %U");
}

TEST_F(AliimHandlerTest, AddedAssociationWhenNoDefault) {
    desktop(dataDirA, "client.desktop", "Exec=/usr/bin/aliim-client\n");
    write(configDir / "mimeapps.list", "[Added Associations]\nx-scheme-handler/aliim=client.desktop;\n");
    EXPECT_EQ(registeredAliimCommand(), "/usr/bin/aliim-client");
}

TEST_F(AliimHandlerTest, DefaultsOfEveryListBeforeAnyAddedAssociation) {
    desktop(dataHome, "added.desktop", "Exec=/opt/added %u\n");
    desktop(dataDirA, "system.desktop", "Exec=/opt/system %u\n");
    write(configHome / "mimeapps.list", "[Added Associations]\nx-scheme-handler/aliim=added.desktop\n");
    write(dataDirA / "applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/aliim=system.desktop\n");
    EXPECT_EQ(registeredAliimCommand(), "/opt/system %u");
}

TEST_F(AliimHandlerTest, RemovedAssociationIsNotTakenFromALaterList) {
    desktop(dataDirA, "client.desktop", "Exec=/usr/bin/aliim-client %u\n");
    write(configHome / "mimeapps.list", "[Removed Associations]\nx-scheme-handler/aliim=client.desktop\n");
    write(dataDirA / "applications/mimeapps.list", "[Added Associations]\nx-scheme-handler/aliim=client.desktop\n");
    EXPECT_EQ(registeredAliimCommand(), std::nullopt);
}

TEST_F(AliimHandlerTest, DesktopFileOfDataHomeHidesTheSystemOne) {
    desktop(dataDirA, "client.desktop", "Exec=/usr/bin/system-client %u\n");
    desktop(dataHome, "client.desktop", "Exec=/home/me/client %u\n");
    write(configHome / "mimeapps.list", "[Default Applications]\nx-scheme-handler/aliim=client.desktop\n");
    EXPECT_EQ(registeredAliimCommand(), "/home/me/client %u");

    desktop(dataHome, "client.desktop", "Exec=/home/me/client %u\nHidden=true\n");
    EXPECT_EQ(registeredAliimCommand(), std::nullopt);
}

TEST_F(AliimHandlerTest, IdLeadingOutOfTheApplicationsDirectoryIsRefused) {
    write(root / "evil.desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    desktop(dataHome, "good.desktop", "Exec=/opt/good %u\n");
    write(configHome / "mimeapps.list",
          "[Default Applications]\nx-scheme-handler/aliim=../../evil.desktop;good.desktop\n");
    EXPECT_EQ(registeredAliimCommand(), "/opt/good %u");
}

TEST_F(AliimHandlerTest, MimeCacheWhenNoListNamesIt) {
    desktop(dataDirB, "cached.desktop", "Exec=/usr/bin/cached %u\n");
    write(dataDirB / "applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/aliim=cached.desktop;\n");
    EXPECT_EQ(registeredAliimCommand(), "/usr/bin/cached %u");
}

TEST_F(AliimHandlerTest, ExecOfTheDesktopEntryGroupOnlyWithItsEscapes) {
    desktop(dataHome, "client.desktop",
            "Exec[zh_CN]=/wrong\nExec=/opt/Ali\\sWang/client %u\n[Desktop Action New]\nExec=/wrong/too\n");
    write(configHome / "mimeapps.list", "[Default Applications]\nx-scheme-handler/aliim=client.desktop\n");
    EXPECT_EQ(registeredAliimCommand(), "/opt/Ali Wang/client %u");
}

// Desktop files quote a program path with spaces and escape $ ` " \\ inside the
// quotes (then once more for the key file), and double a literal %. The stored
// client path must be the path itself.
TEST_F(AliimHandlerTest, QuotedProgramComesBackAsItsPlainPath) {
    struct Case {
        std::string execInFile, program;
    };
    const std::vector<Case> cases{
        {R"(Exec="/opt/Ali Wang/im-sim" %u)", "/opt/Ali Wang/im-sim"},
        {R"(Exec="/opt/Ali Wang/c\\$d/im-sim" %u)", "/opt/Ali Wang/c$d/im-sim"},
        {R"(Exec="/opt/a\\\\b c/im-sim" %u)", "/opt/a\\b c/im-sim"},
        {R"(Exec=/opt/100%%/im-sim %u)", "/opt/100%/im-sim"},
        {R"(Exec=/opt/plain/im-sim)", "/opt/plain/im-sim"},
    };
    write(configHome / "mimeapps.list", "[Default Applications]\nx-scheme-handler/aliim=client.desktop\n");
    for (const auto& c : cases) {
        desktop(dataHome, "client.desktop", c.execInFile + "\n");
        const auto command = registeredAliimCommand();
        ASSERT_TRUE(command.has_value()) << c.execInFile;
        EXPECT_EQ(firstCommandPiece(*command), c.program) << c.execInFile;
    }
}

TEST(FirstCommandPiece, CutsAtTheFirstSpace) {
    struct Case {
        std::string command, piece;
    };
    const std::vector<Case> cases{
        {"/opt/im/im-sim %u", "/opt/im/im-sim"},
        {"/usr/bin/client", "/usr/bin/client"},
        {"", ""},
        {"client  --a --b", "client"},
        {"\"C:\\Program Files\\AliWangWang\\AliIM.exe\" \"%1\"", "C:\\Program Files\\AliWangWang\\AliIM.exe"},
        {"\"unterminated quote", "\"unterminated"},
    };
    for (const auto& c : cases) EXPECT_EQ(firstCommandPiece(c.command), c.piece) << c.command;
}

}  // namespace

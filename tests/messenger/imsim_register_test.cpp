// `im-sim register` installs im-sim as the user's aliim: handler.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "imsim_process.h"
#include "messenger/process_runner.h"

namespace vartelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

int runRegister() {
    const auto outcome = runProgramAndWait(testing::imSimPath(), {"register"}, 10s);
    return outcome.finished ? outcome.exitCode : -1;
}

TEST(ImSimRegister, WritesTheDesktopFileAndBothDefaults) {
    const auto dir = testing::freshDirectory("register");
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    // An older choice and the user's other associations.
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "mimeapps.list") << "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
                                                       "[Default Applications]\ntext/html=firefox.desktop\n"
                                                       "x-scheme-handler/aliim=old-client.desktop\n";

    ASSERT_EQ(runRegister(), 0);

    const std::string desktop = contents(dir / "data" / "applications" / "im-sim-aliim.desktop");
    EXPECT_NE(desktop.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nExec=" + testing::imSimPath() + " %u\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nMimeType=x-scheme-handler/aliim;\n"), std::string::npos);

    EXPECT_EQ(contents(dir / "data" / "applications" / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/aliim=im-sim-aliim.desktop\n");
    EXPECT_EQ(contents(dir / "config" / "mimeapps.list"),
              "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
              "[Default Applications]\ntext/html=firefox.desktop\n"
              "x-scheme-handler/aliim=im-sim-aliim.desktop\n");

    // Registering again changes nothing.
    ASSERT_EQ(runRegister(), 0);
    EXPECT_EQ(contents(dir / "data" / "applications" / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/aliim=im-sim-aliim.desktop\n");
}

TEST(ImSimRegister, FallsBackToTheHomeDirectory) {
    const auto dir = testing::freshDirectory("register-home");
    ScopedEnv home("HOME", dir.c_str());
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", "");

    ASSERT_EQ(runRegister(), 0);

    EXPECT_TRUE(fs::exists(dir / ".local/share/applications/im-sim-aliim.desktop"));
    EXPECT_NE(
        contents(dir / ".local/share/applications/mimeapps.list").find("x-scheme-handler/aliim=im-sim-aliim.desktop"),
        std::string::npos);
    EXPECT_NE(contents(dir / ".config/mimeapps.list").find("x-scheme-handler/aliim=im-sim-aliim.desktop"),
              std::string::npos);
}

}  // namespace
}  // namespace vartelo

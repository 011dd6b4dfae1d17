// E-mail through a real SMTP server (aiosmtpd) on 127.0.0.1, over STARTTLS and
// implicit TLS, with a certificate from a CA the test makes: the program is
// told to trust that CA, so verification stays on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "notify/channels.h"

extern char** environ;

namespace vartelo::notify {
namespace {

namespace fs = std::filesystem;

bool run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A CA and a server certificate for 127.0.0.1 signed by it.
struct TestCa {
    explicit TestCa(const fs::path& dir) {
        fs::create_directories(dir);
        ca = (dir / "ca.pem").string();
        cert = (dir / "server.pem").string();
        key = (dir / "server.key").string();
        std::string caKey = (dir / "ca.key").string(), csr = (dir / "server.csr").string();
        std::string ext = (dir / "san.ext").string();
        std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        ok = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", ca, "-days",
                  "1", "-subj", "/CN=Vartelo Test CA"}) &&
             run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                  "/CN=127.0.0.1"}) &&
             run({"openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert,
                  "-days", "1", "-extfile", ext});
    }
    std::string ca, cert, key;
    bool ok = false;
};

class SmtpServer {
public:
    SmtpServer(const std::string& mode, const TestCa& ca, const fs::path& outbox) : m_outbox(outbox) {
        int out[2];
        if (pipe(out) != 0) return;
        std::string script = std::string(VARTELO_SOURCE_DIR) + "/tests/notify/smtp_server.py";
        std::vector<std::string> words{"/usr/bin/python3",  script,          mode,           ca.cert, ca.key,
                                       "seller@example.cn", "pa55-w0rd-xyz", outbox.string()};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (!line.empty()) port = std::stoi(line);
    }
    ~SmtpServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::vector<nlohmann::json> messages() const {
        std::vector<nlohmann::json> all;
        std::ifstream in(m_outbox);
        for (std::string line; std::getline(in, line);) all.push_back(nlohmann::json::parse(line));
        return all;
    }
    int port = 0;

private:
    fs::path m_outbox;
    pid_t m_pid = -1;
};

Notice sample() {
    Notice n;
    n.kind = NoticeKind::LoginEnded;
    n.at = std::time(nullptr);
    n.text = "登录失效，请重新登录淘宝";
    return n;
}

std::string decodedBody(const std::string& content) {
    auto blank = content.find("\r\n\r\n");
    if (blank == std::string::npos) blank = content.find("\n\n");
    std::string b64;
    for (char c : content.substr(blank)) {
        if (!std::isspace(static_cast<unsigned char>(c))) b64 += c;
    }
    std::string out;
    int val = 0, bits = -8;
    for (char c : b64) {
        auto p = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
        if (p == std::string::npos) break;
        val = (val << 6) + static_cast<int>(p);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((val >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

class Mail : public ::testing::TestWithParam<MailSecurity> {
protected:
    fs::path dir = fs::temp_directory_path() / ("vartelo-mail-" + std::to_string(getpid()));
    void TearDown() override { fs::remove_all(dir); }
};

TEST_P(Mail, ReachesTheServerOverVerifiedTls) {
    TestCa ca(dir);
    ASSERT_TRUE(ca.ok);
    bool implicit = GetParam() == MailSecurity::ImplicitTls;
    SmtpServer server(implicit ? "implicit" : "starttls", ca, dir / "outbox.jsonl");
    ASSERT_GT(server.port, 0);

    ChannelConfig channel;
    channel.type = ChannelType::Mail;
    channel.smtp = {"127.0.0.1",
                    server.port,
                    GetParam(),
                    "seller@example.cn",
                    "pa55-w0rd-xyz",
                    "Vartelo <seller@example.cn>",
                    "boss@example.cn, shop@example.cn"};
    TransferOptions options;
    options.caFile = ca.ca;
    EXPECT_EQ(deliver(channel, sample(), options), "");

    auto got = server.messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["from"], "seller@example.cn");
    EXPECT_EQ(got[0]["to"], nlohmann::json({"boss@example.cn", "shop@example.cn"}));
    EXPECT_EQ(got[0]["user"], "seller@example.cn");
    EXPECT_EQ(decodedBody(got[0]["content"]), "【Vartelo】登录失效，请重新登录淘宝");

    // Without the CA the server is a stranger: refused, verification stays on.
    std::string reason = deliver(channel, sample(), {});
    EXPECT_NE(reason, "");
    EXPECT_EQ(server.messages().size(), 1u);

    // A wrong password is a failure whose reason does not show it.
    channel.smtp.password = "wrong-pa55-zz";
    reason = deliver(channel, sample(), options);
    EXPECT_NE(reason, "");
    EXPECT_EQ(reason.find("wrong-pa55-zz"), std::string::npos) << reason;
    EXPECT_EQ(server.messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Security, Mail, ::testing::Values(MailSecurity::StartTls, MailSecurity::ImplicitTls),
                         [](const auto& info) {
                             return std::string(info.param == MailSecurity::StartTls ? "StartTls" : "ImplicitTls");
                         });

}  // namespace
}  // namespace vartelo::notify

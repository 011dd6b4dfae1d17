// "https://" addresses: a server whose certificate no authority vouches for is
// refused, whatever it would have answered.

#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "net/http_engine.h"

extern char** environ;

namespace vartelo {
namespace {

namespace fs = std::filesystem;

bool run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SelfSignedServer {
public:
    explicit SelfSignedServer(const fs::path& dir) {
        fs::create_directories(dir);
        cert = (dir / "cert.pem").string();
        key = (dir / "key.pem").string();
        generated = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!generated) return;
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server->Get("/",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) return;
        thread = std::thread([this] { server->listen_after_bind(); });
    }
    ~SelfSignedServer() {
        if (!thread.joinable()) return;
        // A stop before the server runs would be lost.
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server->stop();
        thread.join();
    }

    std::string cert;
    std::string key;
    bool generated = false;
    int port = -1;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
};

TEST(EngineHttps, UntrustedCertificateIsRefused) {
    SelfSignedServer tls(fs::temp_directory_path() / "engine-https");
    ASSERT_TRUE(tls.generated);
    ASSERT_GT(tls.port, 0);

    // The server itself answers a client that skips verification ...
    httplib::SSLClient careless("127.0.0.1", tls.port);
    careless.enable_server_certificate_verification(false);
    auto answer = careless.Get("/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "secret");

    // ... but the engine verifies, and gets nothing.
    HttpEngine engine;
    HttpResult result = engine.perform({"https://127.0.0.1:" + std::to_string(tls.port) + "/"});
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.error.empty());
}

TEST(EngineHttps, AddressRulesReadHttps) {
    EXPECT_EQ(hostOf("https://login.example.com:8443/x?y=http://z/", true), "login.example.com:8443");
    EXPECT_EQ(pathOf("https://login.example.com:8443/x?y=http://z/"), "/x?y=http://z/");
    EXPECT_EQ(portOf("https://login.example.com/"), 443);
    EXPECT_EQ(portOf("https://login.example.com:8443/"), 8443);
}

}  // namespace
}  // namespace vartelo

#include "robot_receiver.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace vartelo::test {

namespace {
constexpr const char* kKey = "693a91f6-7xxx-4bc4-97a0-0ec2sifa5aaa";

long long nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool isDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}
}  // namespace

std::string referenceSignature(const std::string& key, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &length);
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(length)));
    return out;
}

RobotReceiver::RobotReceiver(Robot robot, std::string secret) : m_robot(robot), m_secret(std::move(secret)) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Received got{req.path, req.target, req.params, req.get_header_value("Content-Type"), req.body, check(req)};
        Mode mode;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_received.push_back(got);
            mode = m_mode;
            if (mode == Mode::Hang) m_released.wait(guard, [this] { return m_release; });
        }
        bool ok = mode == Mode::Accept && got.verdict.empty();
        nlohmann::json answer;
        switch (m_robot) {
            case Robot::WeCom:
            case Robot::DingTalk:
                answer =
                    ok ? nlohmann::json{{"errcode", 0}, {"errmsg", "ok"}}
                       : nlohmann::json{{"errcode", 310000}, {"errmsg", got.verdict.empty() ? "refused" : got.verdict}};
                break;
            case Robot::Feishu:
                answer = ok ? nlohmann::json{{"code", 0}, {"msg", "success"}, {"data", nlohmann::json::object()}}
                            : nlohmann::json{{"code", 19021}, {"msg", got.verdict.empty() ? "refused" : got.verdict}};
                break;
            case Robot::Webhook:
                if (!ok) res.status = 500;
                answer = nlohmann::json::object();
                break;
        }
        res.set_content(answer.dump(), "application/json");
    };
    m_server.Post(".*", handle);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

RobotReceiver::~RobotReceiver() {
    release();
    m_server.stop();
    m_thread.join();
}

void RobotReceiver::setMode(Mode mode) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_mode = mode;
    m_release = false;
}

void RobotReceiver::release() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_release = true;
    }
    m_released.notify_all();
}

std::string RobotReceiver::url() const {
    std::string base = "http://127.0.0.1:" + std::to_string(m_port);
    switch (m_robot) {
        case Robot::WeCom:
            return base + "/cgi-bin/webhook/send?key=" + kKey;
        case Robot::DingTalk:
            return base + "/robot/send?access_token=" + kKey;
        case Robot::Feishu:
            return base + "/open-apis/bot/v2/hook/" + kKey;
        case Robot::Webhook:
            return base + "/hooks/vartelo";
    }
    return base;
}

std::vector<Received> RobotReceiver::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

std::size_t RobotReceiver::count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received.size();
}

std::string RobotReceiver::check(const httplib::Request& req) const {
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) return "content type";
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return "not json";
    auto param = [&](const char* name) { return req.has_param(name) ? req.get_param_value(name) : std::string(); };
    switch (m_robot) {
        case Robot::WeCom:
        case Robot::DingTalk: {
            if (m_robot == Robot::WeCom && param("key") != kKey) return "invalid webhook url";
            if (m_robot == Robot::DingTalk && param("access_token") != kKey) return "token is not exist";
            if (body.value("msgtype", "") != "text") return "msgtype";
            if (!body.contains("text") || !body["text"].is_object() || !body["text"].contains("content") ||
                !body["text"]["content"].is_string() || body["text"]["content"].get<std::string>().empty()) {
                return "text.content";
            }
            if (m_robot == Robot::DingTalk && !m_secret.empty()) {
                std::string stamp = param("timestamp");
                if (!isDigits(stamp)) return "timestamp";
                if (std::llabs(std::stoll(stamp) / 1000 - nowSeconds()) > 3600) return "timestamp too old";
                if (param("sign") != referenceSignature(m_secret, stamp + "\n" + m_secret)) return "sign not match";
            }
            return {};
        }
        case Robot::Feishu: {
            if (body.value("msg_type", "") != "text") return "msg_type";
            if (!body.contains("content") || !body["content"].is_object() || !body["content"].contains("text") ||
                !body["content"]["text"].is_string()) {
                return "content.text";
            }
            if (!m_secret.empty()) {
                if (!body.contains("timestamp") || !body["timestamp"].is_string()) return "timestamp";
                std::string stamp = body["timestamp"];
                if (!isDigits(stamp) || std::llabs(std::stoll(stamp) - nowSeconds()) > 3600) return "timestamp";
                std::string sign = body.value("sign", "");
                if (sign != referenceSignature(stamp + "\n" + m_secret, "")) return "sign match fail";
            }
            return {};
        }
        case Robot::Webhook: {
            for (const char* field : {"kind", "phase", "time", "text", "subject"}) {
                if (!body.contains(field) || !body[field].is_string()) return std::string("field ") + field;
            }
            if (!body.contains("timestamp") || !body["timestamp"].is_number_integer()) return "timestamp";
            if (!body.contains("fields") || !body["fields"].is_object()) return "fields";
            return {};
        }
    }
    return {};
}

}  // namespace vartelo::test

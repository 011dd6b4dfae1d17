#include "notify/channel_format.h"

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "net/text_encoding.h"
#include "store/card_seal.h"
#include "store/clock.h"

namespace vartelo::notify {

std::string base64(std::string_view bytes) {
    return toBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string hmacSha256(std::string_view key, std::string_view message) {
    // Keys of any length: the robots' secrets are not 32 bytes.
    crypto_auth_hmacsha256_state state;
    unsigned char digest[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&state, digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

namespace {
std::string textMessage(const std::string& text) {
    nlohmann::json body = {{"msgtype", "text"}, {"text", {{"content", text}}}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string wecomBody(const std::string& text) {
    return textMessage(text);
}
std::string dingtalkBody(const std::string& text) {
    return textMessage(text);
}

std::string dingtalkSign(std::int64_t timestampMs, const std::string& secret) {
    std::string stamp = std::to_string(timestampMs);
    return base64(hmacSha256(secret, stamp + "\n" + secret));
}

std::string dingtalkSignedUrl(const std::string& webhook, const std::string& secret, std::int64_t timestampMs) {
    if (secret.empty()) return webhook;
    std::string sep = webhook.find('?') == std::string::npos ? "?" : "&";
    return webhook + sep + "timestamp=" + std::to_string(timestampMs) +
           "&sign=" + percentEncodeUnreserved(dingtalkSign(timestampMs, secret));
}

std::string feishuSign(std::int64_t timestampSec, const std::string& secret) {
    return base64(hmacSha256(std::to_string(timestampSec) + "\n" + secret, ""));
}

std::string feishuBody(const std::string& text, const std::string& secret, std::int64_t timestampSec) {
    nlohmann::json body = {{"msg_type", "text"}, {"content", {{"text", text}}}};
    if (!secret.empty()) {
        body["timestamp"] = std::to_string(timestampSec);
        body["sign"] = feishuSign(timestampSec, secret);
    }
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string isoLocalTime(std::time_t t) {
    std::tm local = localTimeOf(t);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
    return buf;
}

std::string webhookBody(const Notice& notice) {
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& [name, value] : notice.fields) fields[name] = value;
    nlohmann::json body = {
        {"kind", kindKey(notice.kind)},
        {"phase", phaseKey(notice.phase)},
        {"time", isoLocalTime(notice.at)},
        {"timestamp", static_cast<std::int64_t>(notice.at)},
        {"subject", notice.subject},
        {"text", messageText(notice)},
        {"fields", fields},
    };
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {
bool hasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

std::string encodedWord(const std::string& text) {
    return "=?UTF-8?B?" + base64(text) + "?=";
}

// Base64 lines of 76 characters, as MIME asks.
std::string wrapped(const std::string& b64) {
    std::string out;
    for (std::size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
    return out;
}
}  // namespace

std::string mailDate(std::time_t at) {
    // The names RFC 5322 asks for, whatever the process locale says: %a and %b
    // would follow it (Qt sets it from the environment), e.g. "一, 14 12月".
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm local = localTimeOf(at);
    char zone[16];
    std::strftime(zone, sizeof zone, "%z", &local);  // digits only: not the locale's
    char date[80];
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[(local.tm_wday % 7 + 7) % 7],
                  local.tm_mday, kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, zone);
    return date;
}

std::string mailMessage(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& text, std::time_t at) {
    if (hasLineBreak(from) || hasLineBreak(to)) return {};
    std::string message;
    message += "Date: " + mailDate(at) + "\r\n";
    message += "From: " + from + "\r\n";
    message += "To: " + to + "\r\n";
    message += "Subject: " + encodedWord(subject) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: base64\r\n";
    message += "\r\n";
    message += wrapped(base64(text));
    return message;
}

std::string robotRefusal(const std::string& answer) {
    nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return {};
    auto code = [&](const char* name) -> long long {
        auto it = reply.find(name);
        if (it == reply.end() || !it->is_number_integer()) return 0;
        return it->get<long long>();
    };
    auto text = [&](const char* name) -> std::string {
        auto it = reply.find(name);
        return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (long long c = code("errcode")) return std::to_string(c) + " " + text("errmsg");
    if (long long c = code("code")) return std::to_string(c) + " " + text("msg");
    if (long long c = code("StatusCode")) return std::to_string(c) + " " + text("StatusMessage");
    return {};
}

}  // namespace vartelo::notify

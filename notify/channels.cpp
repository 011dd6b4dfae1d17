#include "notify/channels.h"

#include <chrono>
#include <cstring>

#include "net/curl_handle.h"
#include "notify/channel_format.h"

namespace vartelo::notify {

const char* channelKey(ChannelType type) {
    switch (type) {
        case ChannelType::WeCom:
            return "wecom";
        case ChannelType::DingTalk:
            return "dingtalk";
        case ChannelType::Feishu:
            return "feishu";
        case ChannelType::Webhook:
            return "webhook";
        case ChannelType::Mail:
            return "mail";
    }
    return "";
}

const char* channelCaption(ChannelType type) {
    switch (type) {
        case ChannelType::WeCom:
            return "企业微信";
        case ChannelType::DingTalk:
            return "钉钉";
        case ChannelType::Feishu:
            return "飞书";
        case ChannelType::Webhook:
            return "Webhook";
        case ChannelType::Mail:
            return "邮件";
    }
    return "";
}

namespace {

struct Transfer {
    std::string answer;
    std::string upload;
    std::size_t uploaded = 0;
    const std::atomic<bool>* abort = nullptr;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // A robot answers a few bytes; a server that streams more is not one.
    if (t->answer.size() > 64 * 1024) return 0;
    t->answer.append(data, size * count);
    return size * count;
}

size_t supply(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = std::min(size * count, t->upload.size() - t->uploaded);
    std::memcpy(buffer, t->upload.data() + t->uploaded, n);
    t->uploaded += n;
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->abort && t->abort->load() ? 1 : 0;
}

void common(CURL* h, Transfer& t, const TransferOptions& options, char* errors) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connectSeconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    t.abort = options.abort;
}

std::string failure(CURLcode code, const char* errors) {
    return errors[0] ? std::string(errors) : std::string(curl_easy_strerror(code));
}

std::string postJson(const std::string& url, const std::string& body, const TransferOptions& options, bool robot) {
    curlx::Easy easy = curlx::makeEasy();
    if (!easy) return "libcurl 无法创建连接";
    Transfer t;
    char errors[CURL_ERROR_SIZE] = {0};
    CURL* h = easy.get();
    common(h, t, options, errors);
    curlx::Slist headers;
    headers.append("Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) return failure(code, errors);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return "HTTP " + std::to_string(status);
    if (robot) {
        std::string refusal = robotRefusal(t.answer);
        if (!refusal.empty()) return refusal;
    }
    return {};
}

std::string envelopeAddress(const std::string& address) {
    auto open = address.find('<');
    auto close = address.find('>', open == std::string::npos ? 0 : open);
    std::string bare =
        open != std::string::npos && close != std::string::npos ? address.substr(open + 1, close - open - 1) : address;
    auto first = bare.find_first_not_of(' ');
    auto last = bare.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : "<" + bare.substr(first, last - first + 1) + ">";
}

std::string sendMail(const SmtpSettings& smtp, const Notice& notice, const TransferOptions& options) {
    if (smtp.server.empty() || smtp.from.empty() || smtp.to.empty()) return "邮件设置不完整";
    std::string message = mailMessage(smtp.from, smtp.to, std::string("Vartelo ") + kindCaption(notice.kind),
                                      messageText(notice), notice.at);
    if (message.empty()) return "邮件地址无效";
    curlx::Easy easy = curlx::makeEasy();
    if (!easy) return "libcurl 无法创建连接";
    Transfer t;
    t.upload = message;
    char errors[CURL_ERROR_SIZE] = {0};
    CURL* h = easy.get();
    common(h, t, options, errors);
    bool implicit = smtp.security == MailSecurity::ImplicitTls;
    std::string url = std::string(implicit ? "smtps://" : "smtp://") + smtp.server + ":" + std::to_string(smtp.port);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, implicit ? "smtps" : "smtp");
    // Never fall back to a clear-text session: the password would cross it.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!smtp.account.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, smtp.account.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, smtp.password.c_str());
    }
    std::string from = envelopeAddress(smtp.from);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curlx::Slist recipients;
    std::size_t start = 0;
    while (start <= smtp.to.size()) {
        std::size_t comma = smtp.to.find(',', start);
        std::string one =
            envelopeAddress(smtp.to.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (one.size() > 2) recipients.append(one);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!recipients.get()) return "邮件地址无效";
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, supply);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) return failure(code, errors);
    return {};
}

std::int64_t epochMillis(const TransferOptions& options) {
    if (options.now) return static_cast<std::int64_t>(options.now) * 1000;
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::vector<std::string> secretsOf(const ChannelConfig& channel) {
    std::vector<std::string> secrets;
    auto add = [&](const std::string& s) {
        if (!s.empty()) secrets.push_back(s);
    };
    add(channel.webhook);
    // The key alone, for a reason that quotes only the query.
    auto query = channel.webhook.find('?');
    if (query != std::string::npos) add(channel.webhook.substr(query + 1));
    auto slash = channel.webhook.rfind('/');
    if (slash != std::string::npos && query == std::string::npos && slash + 1 < channel.webhook.size()) {
        add(channel.webhook.substr(slash + 1));
    }
    add(channel.secret);
    add(channel.smtp.password);
    return secrets;
}

std::string masked(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& s : secrets) {
        if (s.size() < 4) continue;
        for (auto at = text.find(s); at != std::string::npos; at = text.find(s, at)) text.replace(at, s.size(), "***");
    }
    return text;
}

std::string deliver(const ChannelConfig& channel, const Notice& notice, const TransferOptions& options) {
    const bool secretMissing =
        channel.type == ChannelType::Mail ? channel.smtp.password.empty() : channel.webhook.empty();
    if (secretMissing && !channel.secretError.empty()) return "无法读取系统凭据存储（" + channel.secretError + "）";
    if (channel.type != ChannelType::Mail && channel.webhook.empty()) return "未设置地址";
    std::string text = messageText(notice);
    std::string reason;
    switch (channel.type) {
        case ChannelType::WeCom:
            reason = postJson(channel.webhook, wecomBody(text), options, true);
            break;
        case ChannelType::DingTalk: {
            std::string url = dingtalkSignedUrl(channel.webhook, channel.secret, epochMillis(options));
            reason = postJson(url, dingtalkBody(text), options, true);
            break;
        }
        case ChannelType::Feishu:
            reason =
                postJson(channel.webhook, feishuBody(text, channel.secret, epochMillis(options) / 1000), options, true);
            break;
        case ChannelType::Webhook:
            reason = postJson(channel.webhook, webhookBody(notice), options, false);
            break;
        case ChannelType::Mail:
            reason = sendMail(channel.smtp, notice, options);
            break;
    }
    return masked(reason, secretsOf(channel));
}

}  // namespace vartelo::notify

#include "notify/notify_settings.h"

#include <charconv>

#include "store/settings_file.h"

namespace vartelo::notify {

namespace {
constexpr const char* kSection = "提醒";

int number(const std::string& text, int fallback, int low, int high) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return fallback;
    return value;
}

std::string read(const SettingsFile& file, const std::string& key) {
    return file.readSetting(kSection, key);
}
}  // namespace

std::string webhookSecretName(ChannelType type) {
    return std::string(channelKey(type)) + "/webhook";
}
std::string signingSecretName(ChannelType type) {
    return std::string(channelKey(type)) + "/secret";
}
std::string mailPasswordName() {
    return "mail/password";
}

int minutesOfText(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos) return -1;
    int h = number(text.substr(0, colon), -1, 0, 23);
    int m = number(text.substr(colon + 1), -1, 0, 59);
    return h < 0 || m < 0 ? -1 : h * 60 + m;
}

std::string textOfMinutes(int minutes) {
    if (minutes < 0) return {};
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    return buf;
}

NotifySettings loadNotifySettings(const SettingsFile& file) {
    NotifySettings s;
    PolicySettings defaults;
    std::string period = read(file, "提醒间隔分钟");
    s.policy.reminderMinutes =
        period.empty() ? defaults.reminderMinutes : number(period, defaults.reminderMinutes, 0, 10080);
    s.policy.capPerHour = number(read(file, "每小时上限"), defaults.capPerHour, 1, 1000);
    s.policy.quietFrom = minutesOfText(read(file, "免打扰开始"));
    s.policy.quietUntil = minutesOfText(read(file, "免打扰结束"));
    std::string summary = read(file, "每日汇总时间");
    s.policy.summaryAt = summary.empty() ? defaults.summaryAt : minutesOfText(summary);
    for (NoticeKind kind : kAllKinds) {
        if (read(file, std::string("关闭_") + kindKey(kind)) == "1") s.policy.disabled.insert(kind);
    }
    for (ChannelType type : kAllChannels) s.enabled[type] = read(file, std::string("启用_") + channelKey(type)) == "1";
    s.smtp.server = read(file, "邮件服务器");
    s.smtp.port = number(read(file, "邮件端口"), 587, 1, 65535);
    s.smtp.security = read(file, "邮件加密") == "ssl" ? MailSecurity::ImplicitTls : MailSecurity::StartTls;
    s.smtp.account = read(file, "邮件账号");
    s.smtp.from = read(file, "发件人");
    s.smtp.to = read(file, "收件人");
    s.caFile = read(file, "证书文件");
    return s;
}

bool saveNotifySettings(SettingsFile& file, const NotifySettings& s) {
    bool ok = true;
    auto put = [&](const std::string& key, const std::string& value) {
        ok = file.writeSetting(kSection, key, value) && ok;
    };
    put("提醒间隔分钟", std::to_string(s.policy.reminderMinutes));
    put("每小时上限", std::to_string(s.policy.capPerHour));
    put("免打扰开始", textOfMinutes(s.policy.quietFrom));
    put("免打扰结束", textOfMinutes(s.policy.quietUntil));
    put("每日汇总时间", s.policy.summaryAt < 0 ? "无" : textOfMinutes(s.policy.summaryAt));
    for (NoticeKind kind : kAllKinds)
        put(std::string("关闭_") + kindKey(kind), s.policy.disabled.count(kind) ? "1" : "0");
    for (ChannelType type : kAllChannels) {
        auto it = s.enabled.find(type);
        put(std::string("启用_") + channelKey(type), it != s.enabled.end() && it->second ? "1" : "0");
    }
    put("邮件服务器", s.smtp.server);
    put("邮件端口", std::to_string(s.smtp.port));
    put("邮件加密", s.smtp.security == MailSecurity::ImplicitTls ? "ssl" : "starttls");
    put("邮件账号", s.smtp.account);
    put("发件人", s.smtp.from);
    put("收件人", s.smtp.to);
    put("证书文件", s.caFile);
    return ok;
}

ChannelConfig channelConfig(ChannelType type, const NotifySettings& settings, SecretStore& secrets) {
    ChannelConfig c;
    c.type = type;
    if (type == ChannelType::Mail) {
        c.smtp = settings.smtp;
        c.smtp.password = secrets.read(mailPasswordName());
    } else {
        c.webhook = secrets.read(webhookSecretName(type));
        if (type == ChannelType::DingTalk || type == ChannelType::Feishu)
            c.secret = secrets.read(signingSecretName(type));
    }
    return c;
}

std::vector<ChannelConfig> channelConfigs(const NotifySettings& settings, SecretStore& secrets) {
    std::vector<ChannelConfig> all;
    for (ChannelType type : kAllChannels) {
        auto it = settings.enabled.find(type);
        if (it != settings.enabled.end() && it->second) all.push_back(channelConfig(type, settings, secrets));
    }
    return all;
}

}  // namespace vartelo::notify

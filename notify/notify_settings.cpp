/*
 * Turns the 提醒 section of the settings file into NotifySettings and back, and builds each enabled
 * channel's ChannelConfig with its secrets read from the SecretStore. Every number is parsed by
 * number(), which falls back whenever the text is malformed or out of range, so a hand-edited file
 * never yields a value outside the bounds given here. The per-kind and per-channel keys are built
 * at first use by madeKey and cached, because SettingKey holds a plain name pointer. Loading and
 * saving use the same texts, so what save writes, load reads back to the same settings.
 */
#include "notify/notify_settings.h"

#include <charconv>
#include <map>
#include <mutex>

#include "store/settings_file.h"

namespace vartelo::notify {

namespace {
// The whole text must be digits within [low, high]. "07" gives 7, while "7x", "", "+7" and "99"
// against a high of 23 all give the fallback.
int number(const std::string& text, int fallback, int low, int high) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return fallback;
    return value;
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

// "7:05" gives 425 and "7:5" also gives 425. Text with no colon, including empty text, gives -1,
// as does an hour past 23 or a minute past 59.
int minutesOfText(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos) return -1;
    int h = number(text.substr(0, colon), -1, 0, 23);
    int m = number(text.substr(colon + 1), -1, 0, 59);
    return h < 0 || m < 0 ? -1 : h * 60 + m;
}

std::string textOfMinutes(int minutes) {
    // -1 (unset) becomes empty text, which minutesOfText reads back as -1.
    if (minutes < 0) return {};
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    return buf;
}

namespace notifyKeys {

namespace {
// Keys whose names are made from a table's key: the names live as long as the program.
template <class Kind>
const SettingKey& madeKey(Kind kind, const char* prefix, const char* key) {
    // Each Kind type gets its own map and mutex, so NoticeKind and ChannelType names never
    // collide. The lock covers concurrent first calls.
    static std::mutex lock;
    static std::map<Kind, std::pair<std::string, SettingKey>> made;
    std::lock_guard guard(lock);
    auto [it, fresh] = made.try_emplace(kind);
    if (fresh) {
        // The name is stored in the map node, and std::map nodes never move, so the c_str()
        // pointer held by the SettingKey stays valid for the life of the program.
        it->second.first = std::string(prefix) + key;
        it->second.second = SettingKey{kSection, it->second.first.c_str(), "0"};
    }
    return it->second.second;
}
}  // namespace

const SettingKey& kindOff(NoticeKind kind) {
    return madeKey(kind, "关闭_", noticeKindRow(kind)->key);
}

const SettingKey& channelOn(ChannelType type) {
    return madeKey(type, "启用_", channelKey(type));
}

}  // namespace notifyKeys

namespace {
// The value; the store's complaint, if any, kept for the channel to tell.
std::string take(SecretAnswer answer, std::string& error) {
    // Only the first failing read's error is kept. The value is taken whether or not the read
    // succeeded.
    if (!answer && error.empty()) error = std::move(answer.error);
    return std::move(answer.value);
}

int numberOf(const SettingsFile& file, const SettingKey& key, int low, int high) {
    // The key's own default, parsed against the same range, is the fallback. For example, a stored
    // capPerHour of "0" falls outside [1, 1000] and yields 12.
    const int fallback = number(key.defaultValue, 0, low, high);
    return number(readSetting(file, key), fallback, low, high);
}
}  // namespace

NotifySettings loadNotifySettings(const SettingsFile& file) {
    NotifySettings s;
    s.policy.reminderMinutes = numberOf(file, notifyKeys::reminderMinutes, 0, 10080);
    s.policy.capPerHour = numberOf(file, notifyKeys::capPerHour, 1, 1000);
    s.policy.quietFrom = minutesOfText(readSetting(file, notifyKeys::quietFrom));
    s.policy.quietUntil = minutesOfText(readSetting(file, notifyKeys::quietUntil));
    // "无" has no colon, so it loads as -1, meaning no daily summary.
    s.policy.summaryAt = minutesOfText(readSetting(file, notifyKeys::summaryAt));
    for (const NoticeKindRow& row : kNoticeKinds) {
        // Only the exact text "1" switches a kind off. Any other value, "0" included, leaves it
        // on.
        if (readSetting(file, notifyKeys::kindOff(row.kind)) == "1") s.policy.disabled.insert(row.kind);
    }
    for (ChannelType type : kAllChannels) s.enabled[type] = readSetting(file, notifyKeys::channelOn(type)) == "1";
    s.smtp.server = readSetting(file, notifyKeys::mailServer);
    s.smtp.port = numberOf(file, notifyKeys::mailPort, 1, 65535);
    s.smtp.security =
        readSetting(file, notifyKeys::mailSecurity) == "ssl" ? MailSecurity::ImplicitTls : MailSecurity::StartTls;
    s.smtp.account = readSetting(file, notifyKeys::mailAccount);
    s.smtp.from = readSetting(file, notifyKeys::mailFrom);
    s.smtp.to = readSetting(file, notifyKeys::mailTo);
    s.caFile = readSetting(file, notifyKeys::caFile);
    return s;
}

bool saveNotifySettings(SettingsFile& file, const NotifySettings& s) {
    bool ok = true;
    // The write runs before the && test, so every key is still written after an earlier write has
    // failed. The result reports whether all of them succeeded.
    auto put = [&](const SettingKey& key, const std::string& value) { ok = writeSetting(file, key, value) && ok; };
    put(notifyKeys::reminderMinutes, std::to_string(s.policy.reminderMinutes));
    put(notifyKeys::capPerHour, std::to_string(s.policy.capPerHour));
    put(notifyKeys::quietFrom, textOfMinutes(s.policy.quietFrom));
    put(notifyKeys::quietUntil, textOfMinutes(s.policy.quietUntil));
    put(notifyKeys::summaryAt, s.policy.summaryAt < 0 ? "无" : textOfMinutes(s.policy.summaryAt));
    for (const NoticeKindRow& row : kNoticeKinds)
        put(notifyKeys::kindOff(row.kind), s.policy.disabled.count(row.kind) ? "1" : "0");
    for (ChannelType type : kAllChannels) {
        auto it = s.enabled.find(type);
        put(notifyKeys::channelOn(type), it != s.enabled.end() && it->second ? "1" : "0");
    }
    put(notifyKeys::mailServer, s.smtp.server);
    put(notifyKeys::mailPort, std::to_string(s.smtp.port));
    put(notifyKeys::mailSecurity, s.smtp.security == MailSecurity::ImplicitTls ? "ssl" : "starttls");
    put(notifyKeys::mailAccount, s.smtp.account);
    put(notifyKeys::mailFrom, s.smtp.from);
    put(notifyKeys::mailTo, s.smtp.to);
    put(notifyKeys::caFile, s.caFile);
    return ok;
}

ChannelConfig channelConfig(ChannelType type, const NotifySettings& settings, SecretStore& secrets) {
    ChannelConfig c;
    c.type = type;
    // Mail takes only the password from the store. Every other channel needs a webhook address,
    // and DingTalk and Feishu also need a signing secret.
    if (type == ChannelType::Mail) {
        c.smtp = settings.smtp;
        c.smtp.password = take(secrets.read(mailPasswordName()), c.secretError);
    } else {
        c.webhook = take(secrets.read(webhookSecretName(type)), c.secretError);
        if (type == ChannelType::DingTalk || type == ChannelType::Feishu)
            c.secret = take(secrets.read(signingSecretName(type)), c.secretError);
    }
    return c;
}

std::vector<ChannelConfig> channelConfigs(const NotifySettings& settings, SecretStore& secrets) {
    std::vector<ChannelConfig> all;
    for (ChannelType type : kAllChannels) {
        auto it = settings.enabled.find(type);
        // A channel missing from the map counts as off. The result follows the order of
        // kAllChannels.
        if (it != settings.enabled.end() && it->second) all.push_back(channelConfig(type, settings, secrets));
    }
    return all;
}

}  // namespace vartelo::notify

#pragma once
// What the seller sets on 提醒设置. Plain choices live in the settings file;
// webhook addresses (they carry the robot's key), signing secrets and the mail
// password live only in the operating system's credential store, reached
// through a SecretStore.

#include <map>
#include <string>
#include <vector>

#include "notify/channels.h"
#include "notify/notice_policy.h"
#include "store/secret_store.h"
#include "store/settings_file.h"

namespace vartelo::notify {

using vartelo::SecretStore;

struct NotifySettings {
    PolicySettings policy;
    std::map<ChannelType, bool> enabled;  // missing: off
    SmtpSettings smtp;                    // password only from the secret store
    std::string caFile;                   // extra CA certificates to trust, besides the system's
};

// Every key of the 提醒 section, named once with its default (used when the
// stored text is empty, and when it cannot be read as a value).
namespace notifyKeys {
inline constexpr const char* kSection = "提醒";
inline constexpr SettingKey reminderMinutes{kSection, "提醒间隔分钟", "60"};
inline constexpr SettingKey capPerHour{kSection, "每小时上限", "12"};
inline constexpr SettingKey quietFrom{kSection, "免打扰开始", ""};
inline constexpr SettingKey quietUntil{kSection, "免打扰结束", ""};
// "无": no daily summary.
inline constexpr SettingKey summaryAt{kSection, "每日汇总时间", "21:00"};
inline constexpr SettingKey mailServer{kSection, "邮件服务器", ""};
inline constexpr SettingKey mailPort{kSection, "邮件端口", "587"};
// "ssl": TLS from the first byte; anything else STARTTLS.
inline constexpr SettingKey mailSecurity{kSection, "邮件加密", "starttls"};
inline constexpr SettingKey mailAccount{kSection, "邮件账号", ""};
inline constexpr SettingKey mailFrom{kSection, "发件人", ""};
inline constexpr SettingKey mailTo{kSection, "收件人", ""};
inline constexpr SettingKey caFile{kSection, "证书文件", ""};
// "1" when the kind is switched off ("关闭_login_ended" ...), from the kinds' table.
const SettingKey& kindOff(NoticeKind kind);
// "1" when the channel is on ("启用_wecom" ...), from the channels' table.
const SettingKey& channelOn(ChannelType type);
}  // namespace notifyKeys

// The credential-store names of a channel's secrets.
std::string webhookSecretName(ChannelType type);
std::string signingSecretName(ChannelType type);
std::string mailPasswordName();

NotifySettings loadNotifySettings(const SettingsFile& file);
bool saveNotifySettings(SettingsFile& file, const NotifySettings& settings);

// The enabled channels with their secrets filled in from the store.
std::vector<ChannelConfig> channelConfigs(const NotifySettings& settings, SecretStore& secrets);
ChannelConfig channelConfig(ChannelType type, const NotifySettings& settings, SecretStore& secrets);

// "22:30" <-> minutes after midnight; -1 for empty or malformed text.
int minutesOfText(const std::string& text);
std::string textOfMinutes(int minutes);

}  // namespace vartelo::notify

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

namespace vartelo {
class SettingsFile;
}

namespace vartelo::notify {

using vartelo::SecretStore;

struct NotifySettings {
    PolicySettings policy;
    std::map<ChannelType, bool> enabled;  // missing: off
    SmtpSettings smtp;                    // password only from the secret store
    std::string caFile;                   // extra CA certificates to trust, besides the system's
};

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

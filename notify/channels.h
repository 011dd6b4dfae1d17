#pragma once
// The places a notice can go, and the one call that puts a notice there over
// libcurl. Certificates are always verified; a CA file only adds whom to trust.

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "notify/notice.h"

namespace vartelo::notify {

enum class ChannelType { WeCom, DingTalk, Feishu, Webhook, Mail };

inline constexpr ChannelType kAllChannels[] = {ChannelType::WeCom, ChannelType::DingTalk, ChannelType::Feishu,
                                               ChannelType::Webhook, ChannelType::Mail};

const char* channelKey(ChannelType type);      // "wecom", "dingtalk", ...
const char* channelCaption(ChannelType type);  // "企业微信", "钉钉", ...

enum class MailSecurity { StartTls, ImplicitTls };

struct SmtpSettings {
    std::string server;
    int port = 587;
    MailSecurity security = MailSecurity::StartTls;
    std::string account;
    std::string password;  // secret
    std::string from;
    std::string to;  // one or more addresses, separated by commas
};

struct ChannelConfig {
    ChannelType type = ChannelType::WeCom;
    std::string webhook;  // secret: robot addresses carry their key
    std::string secret;   // signing secret of 钉钉 and 飞书, optional
    SmtpSettings smtp;
    // Set when the credential store could not be read: the secrets above are
    // missing for that reason, not because none was set.
    std::string secretError;
};

struct TransferOptions {
    std::string caFile;        // empty: the system's trusted certificates alone
    long timeoutSeconds = 20;  // the whole transfer
    long connectSeconds = 10;
    const std::atomic<bool>* abort = nullptr;  // set: the transfer stops at once
    std::time_t now = 0;                       // 0: the wall clock (signatures need the real time)
};

// Empty when the channel took the notice, else why not. The reason never holds
// the webhook address, a signing secret or the password.
std::string deliver(const ChannelConfig& channel, const Notice& notice, const TransferOptions& options);

// Every secret text of the channel, for masking a reason that might echo one.
std::vector<std::string> secretsOf(const ChannelConfig& channel);
std::string masked(std::string text, const std::vector<std::string>& secrets);

}  // namespace vartelo::notify

#pragma once
// The message bodies and signatures of each channel, as their public
// documentation gives them. Pure functions: the time comes in, so a test can
// recompute a signature the way the receiving robot does.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "notify/notice.h"

namespace vartelo::notify {

std::string base64(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view message);

// 企业微信 group robot: {"msgtype":"text","text":{"content":...}}, no signature;
// the key is part of the webhook address.
std::string wecomBody(const std::string& text);

// 钉钉 group robot: the same text message shape. With a signing secret the
// address gains timestamp (milliseconds) and sign, the URL-encoded base64 of
// HMAC-SHA256 keyed with the secret over "timestamp\nsecret".
std::string dingtalkBody(const std::string& text);
std::string dingtalkSign(std::int64_t timestampMs, const std::string& secret);
std::string dingtalkSignedUrl(const std::string& webhook, const std::string& secret, std::int64_t timestampMs);

// 飞书 group robot: {"msg_type":"text","content":{"text":...}}; with a secret,
// "timestamp" (seconds, as a string) and "sign", the base64 of HMAC-SHA256
// keyed with "timestamp\nsecret" over an empty message.
std::string feishuSign(std::int64_t timestampSec, const std::string& secret);
std::string feishuBody(const std::string& text, const std::string& secret, std::int64_t timestampSec);

// The generic webhook: {"kind","phase","time","timestamp","subject","text","fields"{}}.
std::string webhookBody(const Notice& notice);

// "2026-12-13T23:45:01+0800", local time.
std::string isoLocalTime(std::time_t t);

// The Date header's value, RFC 5322 ("Mon, 14 Dec 2026 09:30:00 +0800"), in
// local time and English names whatever the process locale.
std::string mailDate(std::time_t at);

// A whole RFC 5322 message, UTF-8 subject and body in base64. Empty when an
// address carries a line break (it would forge headers).
std::string mailMessage(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& text, std::time_t at);

// A robot's JSON answer: empty when it accepted the message, else the reason it
// gave. 企业微信 and 钉钉 answer errcode/errmsg, 飞书 code/msg (older StatusCode).
std::string robotRefusal(const std::string& answer);

}  // namespace vartelo::notify

#pragma once
// Notices still unsent when the program ends, kept in the data folder so that
// the next start sends them: one entry per channel that has yet to take one.

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "notify/channels.h"
#include "notify/notice.h"

namespace vartelo::notify {

struct KeptNotice {
    ChannelType channel = ChannelType::Webhook;
    Notice notice;
};

// Replaces the file with these notices; none removes it. False when it could
// not be written (the notices are then lost, as without the file).
bool keepNotices(const std::filesystem::path& file, const std::vector<KeptNotice>& notices);
// The notices kept, and the file gone, so that each is sent by one start only.
// An unreadable file gives none.
std::vector<KeptNotice> takeKeptNotices(const std::filesystem::path& file);

}  // namespace vartelo::notify

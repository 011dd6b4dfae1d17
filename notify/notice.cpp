#include "notify/notice.h"

namespace vartelo::notify {

const char* phaseKey(NoticePhase phase) {
    switch (phase) {
        case NoticePhase::Began:
            return "began";
        case NoticePhase::Reminder:
            return "reminder";
        case NoticePhase::Cleared:
            return "cleared";
        case NoticePhase::Event:
            return "event";
        case NoticePhase::Summary:
            return "summary";
        case NoticePhase::Merged:
            return "merged";
        case NoticePhase::Test:
            return "test";
    }
    return "";
}

std::string messageText(const Notice& notice) {
    return "【Vartelo】" + notice.text;
}

}  // namespace vartelo::notify

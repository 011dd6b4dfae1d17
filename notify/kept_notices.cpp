#include "notify/kept_notices.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "store/atomic_file.h"

namespace vartelo::notify {

namespace {

constexpr NoticePhase kPhases[] = {NoticePhase::Began, NoticePhase::Reminder, NoticePhase::Cleared,
                                   NoticePhase::Event, NoticePhase::Summary,  NoticePhase::Merged,
                                   NoticePhase::Test};

bool channelFromKey(const std::string& key, ChannelType& type) {
    for (ChannelType t : kAllChannels) {
        if (key == channelKey(t)) {
            type = t;
            return true;
        }
    }
    return false;
}

bool phaseFromKey(const std::string& key, NoticePhase& phase) {
    for (NoticePhase p : kPhases) {
        if (key == phaseKey(p)) {
            phase = p;
            return true;
        }
    }
    return false;
}

}  // namespace

bool keepNotices(const std::filesystem::path& file, const std::vector<KeptNotice>& notices) {
    std::error_code ec;
    if (notices.empty()) {
        std::filesystem::remove(file, ec);
        return !ec;
    }
    nlohmann::json all = nlohmann::json::array();
    for (const KeptNotice& kept : notices) {
        const Notice& n = kept.notice;
        nlohmann::json fields = nlohmann::json::array();
        for (const auto& [name, value] : n.fields) fields.push_back({name, value});
        all.push_back({{"channel", channelKey(kept.channel)},
                       {"kind", kindKey(n.kind)},
                       {"phase", phaseKey(n.phase)},
                       {"at", static_cast<long long>(n.at)},
                       {"subject", n.subject},
                       {"text", n.text},
                       {"fields", std::move(fields)}});
    }
    std::string error;
    // Texts come from outside (nicks, item names): invalid UTF-8 is replaced,
    // not allowed to lose the whole file.
    return writeFileAtomically(file, all.dump(1, ' ', false, nlohmann::json::error_handler_t::replace), error);
}

std::vector<KeptNotice> takeKeptNotices(const std::filesystem::path& file) {
    std::vector<KeptNotice> notices;
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return notices;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    const nlohmann::json all = nlohmann::json::parse(bytes, nullptr, false);
    if (!all.is_array()) return notices;
    for (const auto& entry : all) {
        if (!entry.is_object()) continue;
        KeptNotice kept;
        Notice& n = kept.notice;
        if (!channelFromKey(entry.value("channel", ""), kept.channel)) continue;
        const std::optional<NoticeKind> kind = noticeKindOfKey(entry.value("kind", ""));
        if (!kind) continue;
        n.kind = *kind;
        if (!phaseFromKey(entry.value("phase", ""), n.phase)) continue;
        const auto at = entry.find("at");
        if (at == entry.end() || !at->is_number_integer()) continue;
        n.at = static_cast<std::time_t>(at->get<long long>());
        n.subject = entry.value("subject", "");
        n.text = entry.value("text", "");
        if (const auto fields = entry.find("fields"); fields != entry.end() && fields->is_array()) {
            for (const auto& pair : *fields) {
                if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                    n.fields.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
        }
        notices.push_back(std::move(kept));
    }
    return notices;
}

}  // namespace vartelo::notify

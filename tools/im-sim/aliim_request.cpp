#include "aliim_request.h"

#include <string_view>

namespace imsim {

std::optional<ChatRequest> parseChatAddress(const std::string& address) {
    constexpr std::string_view head = "aliim:sendmsg?uid=cntaobao";
    constexpr std::string_view separator = "&touid=";
    constexpr std::string_view accountPrefix = "cntaobao";
    const std::string_view text(address);
    if (text.substr(0, head.size()) != head) return std::nullopt;
    const std::string_view rest = text.substr(head.size());
    const std::size_t split = rest.find(separator);
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view to = rest.substr(split + separator.size());
    if (to.substr(0, accountPrefix.size()) != accountPrefix) return std::nullopt;
    return ChatRequest{std::string(rest.substr(0, split)), std::string(to.substr(accountPrefix.size()))};
}

}  // namespace imsim

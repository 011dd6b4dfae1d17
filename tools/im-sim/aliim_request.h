#pragma once
// The chat request the seller program hands to the client:
// aliim:sendmsg?uid=cntaobao<seller>&touid=cntaobao<buyer>. Nicks go in
// unescaped, so the address is split at the first "&touid=" only: whatever
// follows, "&", "?" and spaces included, is the buyer's.

#include <optional>
#include <string>

namespace imsim {

struct ChatRequest {
    std::string seller, buyer;
};

std::optional<ChatRequest> parseChatAddress(const std::string& address);

}  // namespace imsim

#pragma once
// RatingForm: the body of one buyer rating, the 24 fields in the order the
// marketplace's own rating form posts them. Every value that the order being
// rated can give comes from that order; the session gives the token and the
// seller's nick; what neither knows (item id, picture path, categories, user
// ids, the question text) comes from the settings file, section 评价, empty
// unless the seller fills it in. Nothing of another order is ever sent.

#include <string>
#include <vector>

#include "net/marketplace_endpoints.h"
#include "store/settings_file.h"

namespace vartelo {

class SystemCookieStore;

namespace keys {
inline constexpr SettingKey ratingItemId{"评价", "宝贝编号", ""};
inline constexpr SettingKey ratingPictureUrl{"评价", "图片地址", ""};
inline constexpr SettingKey ratingPrompt{"评价", "提问文字", ""};
inline constexpr SettingKey ratingLeafCategory{"评价", "叶子类目", ""};
inline constexpr SettingKey ratingRootCategory{"评价", "根类目", ""};
inline constexpr SettingKey ratingRaterUid{"评价", "评价人编号", ""};
inline constexpr SettingKey ratingRatedUid{"评价", "被评人编号", ""};
}  // namespace keys

// One row of the delivered-cards grid, as the rating sees it.
struct RatedOrder {
    std::string orderNumber;
    std::string buyerNick;
    std::string itemTitle;
};

struct RatingField {
    std::string name;
    std::string value;  // as it goes on the wire
    friend bool operator==(const RatingField&, const RatingField&) = default;
};

// The values of one rating, as UTF-8 text; fields() encodes them.
struct RatingForm {
    std::string token;
    std::string orderId;
    std::string itemId;
    std::string pictureUrl;
    std::string prompt;
    std::string leafCategory;
    std::string rootCategory;
    std::string itemTitle;
    std::string rateText;
    std::string raterUid;
    std::string ratedUid;
    std::string buyerNick;
    std::string sellerNick;

    // The 24 fields in the form's order. Texts go percent-encoded in GBK; the
    // order id is encoded the same way wherever it appears, field names
    // included, so that no value can add or split a field.
    std::vector<RatingField> fields() const;
    // The fields joined by "&".
    std::string body() const;
};

// The form for one order: the order's own values, the seller's nick
// (senderAccount), the rating text, the session's form token for the rating
// host, and the settings of section 评价 for the rest.
RatingForm ratingFormFor(const RatedOrder& order, const std::string& sellerNick, const std::string& rateText,
                         const SettingsFile& settings, const SystemCookieStore* cookies, const MarketHosts& hosts);

// The whole request body for one order.
std::string ratingFormBody(const RatedOrder& order, const std::string& sellerNick, const std::string& rateText,
                           const SettingsFile& settings, const SystemCookieStore* cookies, const MarketHosts& hosts);

}  // namespace vartelo

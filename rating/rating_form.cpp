#include "rating/rating_form.h"

#include "net/text_encoding.h"

namespace vartelo {

namespace {

// A text area posts its line breaks as CR LF, whatever the editor keeps.
std::string withFormLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<RatingField> RatingForm::fields() const {
    const std::string id = percentEncodeGbk(orderId);
    return {
        {"_tb_token_", percentEncodeUnreserved(token)},
        {"good-all", "on"},
        {"bizOrderIds", id},
        {"auctionId" + id, percentEncodeGbk(itemId)},
        {"auctionPictUrl" + id, percentEncodeGbk(pictureUrl)},
        {"auctionSku" + id, ""},
        {"prompt" + id, percentEncodeGbk(prompt)},
        {"leafCatId" + id, percentEncodeGbk(leafCategory)},
        {"rootCatId" + id, percentEncodeGbk(rootCategory)},
        {"auctionTitle" + id, percentEncodeGbk(itemTitle)},
        {"hiddenGoodNormalBad" + id, "false"},
        {"isTaoModouOrder" + id, "false"},
        {"rates" + id, "1"},
        {"rateContents" + id, percentEncodeGbk(withFormLineBreaks(rateText))},
        {"parentTradeId", id},
        {"raterType", "1"},
        {"raterUid", percentEncodeGbk(raterUid)},
        {"ratedUid", percentEncodeGbk(ratedUid)},
        {"bizType", "200"},
        {"needRateNum", "1"},
        {"buyerNick", percentEncodeGbk(buyerNick)},
        {"sellerNick", percentEncodeGbk(sellerNick)},
        {"event_submit_do_create_rate", "anything"},
        {"action", "rate_action"},
    };
}

std::string RatingForm::body() const {
    std::string out;
    for (const RatingField& field : fields()) {
        if (!out.empty()) out += '&';
        out += field.name;
        out += '=';
        out += field.value;
    }
    return out;
}

RatingForm ratingFormFor(const RatedOrder& order, const std::string& sellerNick, const std::string& rateText,
                         const SettingsFile& settings, const SystemCookieStore* cookies, const MarketHosts& hosts) {
    // The token the rating host checks is the one its own requests carry.
    MarketHosts ratingSide = hosts;
    ratingSide.logistics = hosts.rating;

    RatingForm form;
    form.token = formToken(settings, cookies, ratingSide);
    form.orderId = order.orderNumber;
    form.itemId = readSetting(settings, keys::ratingItemId);
    form.pictureUrl = readSetting(settings, keys::ratingPictureUrl);
    form.prompt = readSetting(settings, keys::ratingPrompt);
    form.leafCategory = readSetting(settings, keys::ratingLeafCategory);
    form.rootCategory = readSetting(settings, keys::ratingRootCategory);
    form.itemTitle = order.itemTitle;
    form.rateText = rateText;
    form.raterUid = readSetting(settings, keys::ratingRaterUid);
    form.ratedUid = readSetting(settings, keys::ratingRatedUid);
    form.buyerNick = order.buyerNick;
    form.sellerNick = sellerNick;
    return form;
}

std::string ratingFormBody(const RatedOrder& order, const std::string& sellerNick, const std::string& rateText,
                           const SettingsFile& settings, const SystemCookieStore* cookies, const MarketHosts& hosts) {
    return ratingFormFor(order, sellerNick, rateText, settings, cookies, hosts).body();
}

}  // namespace vartelo

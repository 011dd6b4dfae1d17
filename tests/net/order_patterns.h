#pragma once
// The order-page patterns as the scan uses them, for checking the stand-in's
// page: Perl syntax, "." matching line breaks, group 1 of every match.

#include <boost/regex.hpp>
#include <string>
#include <vector>

namespace vartelo::test {

inline const std::string kCellIndent = std::string(16, ' ') + std::string(4, '\t') + std::string(4, ' ');

inline const std::string kTitlePattern = "<a style=\"line-height:16px;\" target=\"_blank\" title=\"(.*?)\"";
inline const std::string kNickPattern = "<span class=\"ww ww:token\" ww:params=\"nick=(.*?)&amp;";
inline const std::string kOrderNumberPattern = "<span class=\"order-number\">订单编号：(.*?)</span>";
inline const std::string kOrderIdPattern = "order_id=(.*?)&";

inline std::string pricePattern() {
    return "<li class=\"total\">\r\n" + kCellIndent + "\t(.*?)× .*?\r\n" + kCellIndent + "</li>";
}

inline std::string quantityPattern() {
    return "<li class=\"total\">\r\n" + kCellIndent + "\t.*?× (.*?)\r\n" + kCellIndent + "</li>";
}

inline std::vector<std::string> groupsOf(const std::string& pattern, const std::string& text) {
    boost::regex re(pattern, boost::regex::perl | boost::regex::mod_s);
    std::vector<std::string> groups;
    for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        groups.push_back((*it)[1].str());
    }
    return groups;
}

}  // namespace vartelo::test

#pragma once
// 设置保存文件.ini: INI profile semantics. A missing file, section or key reads
// as empty text; a write creates what is missing and keeps every other section
// and key. Writes are atomic (temp file and rename).
//
// The file's text is kept between reads and read again only when the file
// changed (another file in its place, or another size or change time), so a
// delivery pass that reads a dozen keys does not open the file a dozen times.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "store/file_stamp.h"

namespace vartelo {

class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path path);
    static std::filesystem::path defaultPath(const std::filesystem::path& dataDir);  // dataDir / 设置保存文件.ini

    // A value is read up to 10239 bytes (a profile buffer of 10240 with its
    // terminator); a longer value is refused on write rather than cut on read.
    static constexpr std::size_t kMaxValueBytes = 10239;
    static bool fits(const std::string& value);

    std::string readSetting(const std::string& section, const std::string& key) const;
    // False also for a value that does not fit. A symbolic link to the file is
    // written through and stays a link.
    bool writeSetting(const std::string& section, const std::string& key, const std::string& value);
    // The same, with why it failed (naming the file when the file is the cause).
    bool writeSetting(const std::string& section, const std::string& key, const std::string& value, std::string& error);

    const std::filesystem::path& path() const { return m_path; }

private:
    // The whole text; nullopt when the file exists but cannot be read.
    std::optional<std::string> content() const;

    std::filesystem::path m_path;
    // Readers on the delivery thread and the window's thread share the cache.
    mutable std::mutex m_cacheLock;
    mutable std::optional<FileStamp> m_cachedStamp;  // set while m_cached may be used
    mutable std::string m_cached;
};

// Every key the program reads, named once, with its default (used when the
// stored value is empty).
struct SettingKey {
    const char* section;
    const char* key;
    const char* defaultValue;
};

namespace keys {
inline constexpr SettingKey senderAccount{"阿里旺旺名", "阿里旺旺名称", ""};
inline constexpr SettingKey autoRating{"自动评价选项", "自动评价", ""};
inline constexpr SettingKey siteAddress{"网站", "网站地址", ""};
inline constexpr SettingKey loginHost{"市场", "登录主机", "login.taobao.com"};
inline constexpr SettingKey logisticsHost{"市场", "物流主机", "wuliu.taobao.com"};
inline constexpr SettingKey ratingHost{"市场", "评价主机", "rate.taobao.com"};
inline constexpr SettingKey mainHost{"市场", "主站主机", "www.taobao.com"};
inline constexpr SettingKey loginScheme{"市场", "登录页协议", "https"};
inline constexpr SettingKey formToken{"市场", "令牌", "Ys7kQm2Lx9"};
// The most megabytes one answer's body may bring; a longer answer fails.
inline constexpr SettingKey answerLimitMegabytes{"市场", "应答上限MB", "32"};
// Empty default: the messenger derives $XDG_RUNTIME_DIR/aliim.sock or /tmp/aliim-<uid>.sock.
inline constexpr SettingKey windowService{"旺旺", "窗口服务", ""};
// The most UTF-16 units one message to a buyer holds; a longer text goes as
// several messages, cut between whole card lines. 0: never cut. Below the
// 1000 units assumed of the client's input box (docs/options.md).
inline constexpr SettingKey messageLimit{"旺旺", "单条消息上限", "900"};
// The card pick-up site's back-office defaults shown by the offline hosting window.
inline constexpr SettingKey siteAdminAccount{"网站", "后台账号", "adm"};
// The records grid's column widths as the seller left them: eight numbers, comma-separated.
inline constexpr SettingKey recordsColumnWidths{"已发卡密", "列宽", ""};
inline constexpr SettingKey siteAdminPassword{"网站", "后台密码", "888"};
// The low-stock threshold of an item that has none of its own.
inline constexpr SettingKey stockAlertDefault{"库存预警", "默认预警数量", "5"};
// How the pending list is cut and read where the real page is known only from
// outside (docs/pending-list.md): regular expressions, defaults matching market-sim.
// A trade is a tbody of class j_expressTbody, or an element of class order-item.
inline constexpr SettingKey pageTradeStart{
    "待发货页面", "交易开始",
    R"re(<tbody\s[^<>]*?\bclass="(?:[^"<>]*\s)?j_expressTbody(?:\s[^"<>]*)?"|<[A-Za-z]+\s[^<>]*?\bclass="(?:[^"<>]*\s)?order-item(?:\s[^"<>]*)?")re"};
inline constexpr SettingKey pageSubOrderStart{
    "待发货页面", "子订单开始", R"re(<[A-Za-z]+\s[^<>]*?\bclass="(?:[^"<>]*\s)?orderdetail(?:\s[^"<>]*)?")re"};
// Group 1 the label, ending in "：", group 2 the value in the element after it.
inline constexpr SettingKey pageOption{"待发货页面", "选项",
                                       R"re(<label>\s*([^<>]*?：)\s*</label>\s*<[A-Za-z]+[^<>]*>([^<>]*)<)re"};
inline constexpr SettingKey pageRefundRequest{"待发货页面", "退款申请", R"re(>[^<>]*(?:申请退款|退款中)[^<>]*<)re"};
inline constexpr SettingKey pageListFrame{"待发货页面", "列表框架", R"re(\bid="J_Express"|\bid="J_OrderList")re"};
}  // namespace keys

// The value, or the key's default when the stored text is empty.
std::string readSetting(const SettingsFile& file, const SettingKey& key);
bool writeSetting(SettingsFile& file, const SettingKey& key, const std::string& value);

}  // namespace vartelo

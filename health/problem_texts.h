#pragma once
// The texts of the program's problems that more than one floor reads: the
// status bar and the log write them, the soak and the figures read them back.

namespace vartelo {

namespace problemText {
inline constexpr const char* loginEnded = "登录失效，请重新登录淘宝";
inline constexpr const char* unreachablePrefix = "无法连接淘宝：";
// After unreachablePrefix and the seconds waited so far.
inline constexpr const char* overdueSuffix = " 秒未应答，仍在等待";
inline constexpr const char* stockLowPrefix = "库存预警：";
inline constexpr const char* unconfirmedPrefix = "淘宝发货未确认：订单";
inline constexpr const char* loginRecovered = "登录已恢复";
// "订单待处理：订单 N（宝贝 T，买家 B，数量 Q）：超过限拍数量、黑名单买家"
inline constexpr const char* heldPrefix = "订单待处理：订单 ";
// How the event log tells a problem's beginning and its clearing.
inline constexpr const char* beganPrefix = "问题开始：";
inline constexpr const char* clearedPrefix = "问题解除：";
}  // namespace problemText

}  // namespace vartelo

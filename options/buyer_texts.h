#pragma once
// The frame of every text that carries card codes to a buyer: the first
// delivery and a resend from the records grid.

namespace vartelo {

inline constexpr const char* kBuyerTextRule = "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆";  // 28 diamonds
inline constexpr const char* kBuyerTextBanner = "◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆";

}  // namespace vartelo

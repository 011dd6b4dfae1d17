#pragma once
// The marketplace speaks GBK; the program keeps UTF-8. These are the only
// crossings between the two, plus the percent-encoding of form values.

#include <string>
#include <string_view>

namespace vartelo {

// The page's bytes up to the first zero byte, as UTF-8. A byte sequence that is
// not GBK becomes U+FFFD and the reading goes on.
std::string gbkToUtf8(std::string_view gbk);

// UTF-8 text as GBK bytes. A character GBK lacks becomes "?", as the system's
// own conversion to its code page does; invalid UTF-8 bytes likewise.
std::string utf8ToGbk(std::string_view utf8);

// Every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX,
// upper-case hex; digits and letters pass unchanged.
std::string percentEncodeUnreserved(std::string_view bytes);

// UTF-8 text converted to GBK, then percent-encoded as above: the form the
// marketplace expects for Chinese form and query values.
std::string percentEncodeGbk(std::string_view utf8);

}  // namespace vartelo

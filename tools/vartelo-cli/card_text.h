#pragma once
// A card file read the way the stock page reads its import box, so that a file
// imported here and the same file pasted into the page give the same cards.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vartelo::cli {

// The offset of the first byte that is not well-formed UTF-8, or of a NUL byte
// (which marks UTF-16 text saved without its byte order mark).
std::optional<std::size_t> firstNonUtf8Byte(std::string_view bytes);

// The page's box turns every line break it is given (CR LF, a lone CR, a lone
// LF, U+2028, U+2029) into one line and drops a leading byte order mark; its
// lines then reach the import joined by CR LF. A file taken only at CR LF would
// make a file saved with LF line ends one single card holding every line.
std::string asStockBoxText(std::string_view fileText);

}  // namespace vartelo::cli

#include "net/curl_handle.h"

#include <mutex>

namespace vartelo::curlx {

void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy makeEasy() {
    ensureGlobalInit();
    return Easy(curl_easy_init());
}

}  // namespace vartelo::curlx

#pragma once
// Owners of libcurl's C handles. The only header of the program that includes
// curl.h; it is included by the .cpp files of net/ alone.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace vartelo::curlx {

// curl_global_init is not safe to race with the first transfers; every handle
// is made through makeEasy, which runs it once.
void ensureGlobalInit();

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Null when libcurl cannot make a handle.
Easy makeEasy();

class Slist {
public:
    Slist() = default;
    Slist(const Slist&) = delete;
    Slist& operator=(const Slist&) = delete;
    ~Slist() { curl_slist_free_all(m_list); }

    bool append(const std::string& line) {
        curl_slist* grown = curl_slist_append(m_list, line.c_str());
        if (!grown) return false;
        m_list = grown;
        return true;
    }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// A list that libcurl hands out (CURLINFO_COOKIELIST) and the caller frees.
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using OwnedSlist = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace vartelo::curlx

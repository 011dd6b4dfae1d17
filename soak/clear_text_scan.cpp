/*
 * Walks every regular file under the folder, reads each one whole, and reports every code whose
 * bytes appear in it, together with the file's path relative to the folder. Codes are grouped by
 * their first kKey bytes, so each position in a file costs one hash lookup, and only where a
 * prefix matches are the full codes compared. A code found several times in one file is reported
 * once for that file.
 */
#include "soak/clear_text_scan.h"

#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>

namespace vartelo::soak {

namespace {

// Length of the prefix used as the hash key; codes shorter than this never enter byKey and so are
// never found.
constexpr std::size_t kKey = 6;

}  // namespace

std::vector<ClearTextFind> findCodesInClear(const std::filesystem::path& folder,
                                            const std::vector<std::string>& codes) {
    // Codes by their first bytes, so that a file is read once whatever the
    // number of codes.
    std::unordered_map<std::string_view, std::vector<std::string_view>> byKey;
    for (const std::string& code : codes) {
        // The string_views point into the caller's codes, so that vector must outlive this call.
        if (code.size() >= kKey) byKey[std::string_view(code).substr(0, kKey)].push_back(code);
    }
    std::vector<ClearTextFind> finds;
    std::error_code ec;
    // A failing directory step sets ec and ends the walk, and the finds gathered so far are
    // returned.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Being a set, this keeps a code that stands several times in one file to a single find,
        // and orders one file's finds by code.
        std::set<std::string_view> found;
        const std::string_view all(content);
        for (std::size_t at = 0; at + kKey <= all.size(); ++at) {
            auto hit = byKey.find(all.substr(at, kKey));
            if (hit == byKey.end()) continue;
            for (std::string_view code : hit->second) {
                // substr stops at the end of the content, so a code that would run past the end
                // compares unequal rather than failing.
                if (all.substr(at, code.size()) == code) found.insert(code);
            }
        }
        const std::string name = std::filesystem::relative(it->path(), folder, ec).generic_string();
        for (std::string_view code : found) finds.push_back({name, std::string(code)});
    }
    return finds;
}

}  // namespace vartelo::soak

#pragma once
// Local time of a moment on every platform the program builds for.

#include <ctime>

namespace vartelo::notify {

inline std::tm localTimeOf(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

}  // namespace vartelo::notify

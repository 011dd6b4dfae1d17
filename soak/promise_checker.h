#pragma once
// The promises the program makes to a seller, checked on what the outside
// world saw of a run (see world.h). A broken promise names the promise, the
// order (or item, buyer, file) it broke for, and what was seen.

#include <string>
#include <vector>

#include "soak/world.h"

namespace vartelo::soak {

enum class Promise {
    ShippedOnce,           // every deliverable sub-order shipped exactly once
    ShippedAfterCodes,     // ... and only after its codes reached its own buyer
    RecordedForItsOrder,   // a delivered sub-order has its quantity of records, with its item and buyer
    CodesToOwnBuyer,       // every code a buyer got was recorded for that buyer and that sub-order
    NoCodeTwice,           // no code recorded twice or sent to two buyers
    StockBalance,          // stock + recorded = imported
    WithheldGetNothing,    // no unmonitored, held or refused sub-order got codes
    ProblemsShownCleared,  // every problem begun was shown, and cleared once its cause ended
    NoCodeInClear,         // no card code in the clear under the data folder
    RatedOnce,             // every order rated at most once, when rating is on
};

const char* promiseName(Promise promise);
const std::vector<Promise>& allPromises();

struct BrokenPromise {
    Promise promise;
    std::string subject;  // the order number (or item, file)
    std::string detail;
};

// What the run came to, beside the broken promises, for the summary.
struct Outcome {
    int subOrders = 0;
    int deliverable = 0;
    int shipped = 0;
    int withheld = 0;
    int leftToSeller = 0;  // confirmation given up, shown as 淘宝发货未确认 and still open
    int messages = 0;
    int resent = 0;  // messages beyond one per delivered sub-order (a resend after a crash)
    int recordedCards = 0;
    int problemsBegun = 0;
    int problemsExcused = 0;  // open at the end while the log could not be written
    std::vector<BrokenPromise> broken;
};

Outcome checkPromises(const World& world);

// "卡号：N 卡密：S" lines of a delivery text, and its title (second line).
struct SentCodes {
    std::string title;
    std::vector<std::pair<std::string, std::string>> cards;  // number, secret
};
SentCodes codesInText(const std::string& text);

}  // namespace vartelo::soak

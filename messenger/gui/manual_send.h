#pragma once
// A send the seller starts by hand (旺旺重发, 联系买家, 自定义发货's 发送): the
// wait shows a busy cursor, the outcome goes to pane 3 and to the event log
// (who, never what), and a send that reached the buyer clears the messenger
// problem at once instead of at the next pass.

#include <QString>
#include <functional>
#include <string>

namespace vartelo {

struct AppContext;

// What pane 3 says after a send by hand.
QString sentToBuyerText(const QString& buyer);
QString sendFailedText(const QString& buyer);

// What pane 3 of the main window of the moment should say.
using OperationReport = std::function<void(const QString&)>;

// action names the seller's action in the log ("旺旺重发"); report (may be
// empty) gets the answer for pane 3. True when the text reached the buyer's
// chat. Keeps the event loop running while it waits: the caller must not rely
// on its own window still standing afterwards.
bool sendByHand(AppContext& context, const QString& action, const std::string& buyer, const std::string& text,
                const OperationReport& report);

}  // namespace vartelo

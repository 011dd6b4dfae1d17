#pragma once
// The program's icon, for the windows and the notification area.

#include <QIcon>

namespace vartelo {

QIcon programIcon();

}  // namespace vartelo

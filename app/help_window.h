#pragma once
// 帮助教程: a short help shipped inside the program (first set-up, daily use,
// what each problem means), shown in a window of its own beside the main one.

#include <QDialog>
#include <QString>

namespace vartelo {

// The help page's text (HTML).
QString helpPageHtml();

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
};

}  // namespace vartelo

#pragma once
// The recovery key, shown when the key is made and on 导出恢复密钥: the text to
// copy, save to a file or print, and what it is for. Not modal: the program
// goes on delivering while the seller puts it somewhere safe.

#include <QDialog>

namespace vartelo {

class RecoveryKeyWindow : public QDialog {
    Q_OBJECT
public:
    // madeNow: the key was just made (worded as a first-time notice).
    RecoveryKeyWindow(const QString& recoveryText, bool madeNow, QWidget* parent = nullptr);

private:
    void saveToFile();
    void print();
    QString m_text;
};

}  // namespace vartelo

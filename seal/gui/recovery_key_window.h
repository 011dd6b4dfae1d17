#pragma once
// The recovery key, shown when the key is made and on 导出恢复密钥: the text to
// copy, save to a file or print, and what it is for. Not modal: the program
// goes on delivering while the seller puts it somewhere safe.

#include <QDialog>
#include <functional>

class QLabel;

namespace vartelo {

class Prompts;

// The recovery text as the window lays it out: whole groups of four, seven to
// a line, so that no group is ever broken across lines.
QString recoveryTextInLines(const QString& recoveryText);

class RecoveryKeyWindow : public QDialog {
    Q_OBJECT
public:
    // madeNow: the key was just made (worded as a first-time notice).
    RecoveryKeyWindow(const QString& recoveryText, bool madeNow, QWidget* parent = nullptr);

    // With prompts, closing the window other than by 我已妥善保存 asks first.
    void setPrompts(Prompts* prompts) { m_prompts = prompts; }
    // Runs when the seller presses 我已妥善保存.
    void setOnConfirmed(std::function<void()> confirmed) { m_onConfirmed = std::move(confirmed); }
    // Where 保存到文件 proposes to put the file: the user's documents folder,
    // never the program's own folder (whose copies travel with the data).
    static QString proposedFilePath();
    // Writes the file 保存到文件 writes; false when it cannot be written.
    bool writeFile(const QString& path) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void saveToFile();
    void print();
    void confirmSaved();
    // True when the window may go: confirmed, or the seller agrees to close anyway.
    bool mayClose();

    QString m_text;
    Prompts* m_prompts = nullptr;
    std::function<void()> m_onConfirmed;
    QLabel* m_status = nullptr;
    bool m_confirmed = false;
    bool m_asked = false;  // the seller already agreed to close unconfirmed
};

}  // namespace vartelo

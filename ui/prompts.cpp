#include "ui/prompts.h"

#include <QInputDialog>
#include <QMessageBox>

namespace vartelo {

void QtPrompts::message(QWidget* parent, const QString& title, const QString& text, PromptIcon icon) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case PromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case PromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    box.exec();
}

std::optional<QString> QtPrompts::input(QWidget* parent, const QString& title, const QString& prompt,
                                        const QString& initial) {
    bool ok = false;
    QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace vartelo

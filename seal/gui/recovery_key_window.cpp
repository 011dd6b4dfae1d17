#include "seal/gui/recovery_key_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vartelo {

namespace {

QString explanation(bool madeNow) {
    const QString what = QStringLiteral(
        "库存卡号与卡密已加密保存，密钥在本机的系统凭据存储中。换电脑、重装系统或从备份恢复数据目录时，"
        "需要这份恢复密钥才能解开卡密：请复制、打印或存到 U 盘等安全的地方，不要和数据目录放在一起，"
        "也不要发给任何人——拿到它和数据目录的人可以取用全部卡密。");
    return madeNow ? QStringLiteral("已为本机生成卡密密钥。") + what : what;
}

}  // namespace

RecoveryKeyWindow::RecoveryKeyWindow(const QString& recoveryText, bool madeNow, QWidget* parent)
    : QDialog(parent), m_text(recoveryText) {
    setObjectName(QStringLiteral("恢复密钥窗口"));
    setWindowTitle(QStringLiteral("恢复密钥"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    auto* about = new QLabel(explanation(madeNow));
    about->setWordWrap(true);
    column->addWidget(about);
    auto* text = new QPlainTextEdit(recoveryText);
    text->setObjectName(QStringLiteral("恢复密钥_文本"));
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setFixedHeight(text->fontMetrics().lineSpacing() * 4);
    column->addWidget(text);

    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("复制"));
    copy->setObjectName(QStringLiteral("恢复密钥_复制"));
    auto* save = new QPushButton(QStringLiteral("保存到文件…"));
    save->setObjectName(QStringLiteral("恢复密钥_保存"));
    auto* print = new QPushButton(QStringLiteral("打印…"));
    print->setObjectName(QStringLiteral("恢复密钥_打印"));
    auto* done = new QPushButton(QStringLiteral("我已妥善保存"));
    done->setObjectName(QStringLiteral("恢复密钥_关闭"));
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addWidget(print);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);

    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(m_text); });
    connect(save, &QPushButton::clicked, this, &RecoveryKeyWindow::saveToFile);
    connect(print, &QPushButton::clicked, this, &RecoveryKeyWindow::print);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

void RecoveryKeyWindow::saveToFile() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存恢复密钥"), QStringLiteral("Vartelo恢复密钥.txt"),
                                     QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write((QStringLiteral("Vartelo 恢复密钥（导入：提醒设置页「导入恢复密钥」，或 vartelo-cli key restore）\n") +
                m_text + QLatin1Char('\n'))
                   .toUtf8());
}

void RecoveryKeyWindow::print() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    painter.drawText(printer.pageRect(QPrinter::DevicePixel).adjusted(72, 72, -72, -72),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Vartelo 恢复密钥\n\n") + m_text);
}

}  // namespace vartelo

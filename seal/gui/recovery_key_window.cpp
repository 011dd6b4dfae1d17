#include "seal/gui/recovery_key_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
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
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/prompts.h"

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
    auto* text = new QPlainTextEdit(recoveryTextInLines(recoveryText));
    text->setObjectName(QStringLiteral("恢复密钥_文本"));
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Never wrapped by the box: a group cut in two would be copied down wrong.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setWordWrapMode(QTextOption::NoWrap);
    int widest = 0;
    for (const QString& line : text->toPlainText().split(QLatin1Char('\n')))
        widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
    text->setMinimumWidth(widest + 2 * text->frameWidth() + 4 * text->fontMetrics().averageCharWidth());
    text->setFixedHeight(text->fontMetrics().lineSpacing() * 4);
    column->addWidget(text);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("恢复密钥_提示"));
    column->addWidget(m_status);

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

    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(m_text);
        m_status->setText(QStringLiteral("已复制到剪贴板：请粘贴到安全的地方保存。"));
    });
    connect(save, &QPushButton::clicked, this, &RecoveryKeyWindow::saveToFile);
    connect(print, &QPushButton::clicked, this, &RecoveryKeyWindow::print);
    connect(done, &QPushButton::clicked, this, &RecoveryKeyWindow::confirmSaved);
}

QString recoveryTextInLines(const QString& recoveryText) {
    const QStringList groups = recoveryText.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    QStringList lines;
    constexpr int kGroupsPerLine = 7;
    for (qsizetype i = 0; i < groups.size(); i += kGroupsPerLine)
        lines << groups.mid(i, kGroupsPerLine).join(QLatin1Char('-'));
    return lines.join(QLatin1Char('\n'));
}

QString RecoveryKeyWindow::proposedFilePath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("Vartelo恢复密钥.txt"));
}

bool RecoveryKeyWindow::writeFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes =
        (QStringLiteral("Vartelo 恢复密钥（导入：提醒设置页「导入恢复密钥」，或 vartelo-cli key restore）\n") + m_text +
         QLatin1Char('\n'))
            .toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

void RecoveryKeyWindow::saveToFile() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存恢复密钥"), proposedFilePath(),
                                                      QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty()) return;
    m_status->setText(writeFile(path)
                          ? QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(path))
                          : QStringLiteral("无法写入 %1，请换一个位置。").arg(QDir::toNativeSeparators(path)));
}

void RecoveryKeyWindow::confirmSaved() {
    m_confirmed = true;
    if (m_onConfirmed) m_onConfirmed();
    accept();
}

bool RecoveryKeyWindow::mayClose() {
    if (m_confirmed || m_asked || !m_prompts) return true;
    m_asked = m_prompts->confirm(
        this, QStringLiteral("恢复密钥"),
        QStringLiteral("您还没有确认已妥善保存恢复密钥。没有它，换电脑、重装系统或从备份恢复后将无法解开库存卡密。\n\n"
                       "确定现在关闭吗？下次启动时会再次显示恢复密钥。"));
    return m_asked;
}

void RecoveryKeyWindow::closeEvent(QCloseEvent* event) {
    if (!mayClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void RecoveryKeyWindow::reject() {
    if (mayClose()) QDialog::reject();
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

#include "app/monitor_settings_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vartelo {
namespace {

template <class W>
W* place(W* widget, const char* name, int x, int y, int w, int h) {
    if (name) widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* label(QWidget* parent, const char* text, int x, int y, int w, int h) {
    return place(new QLabel(QString::fromUtf8(text), parent), nullptr, x, y, w, h);
}

}  // namespace

MonitorSettingsPage::MonitorSettingsPage(QWidget* parent) : QWidget(parent) {
    auto* delivery = place(new QGroupBox(this), nullptr, 16, 16, 756, 112);
    label(delivery, "订单扫描时间(秒)：", 24, 32, 120, 24);
    m_interval = place(new QLineEdit(QStringLiteral("20"), delivery), "编辑框2", 144, 32, 64, 24);
    label(delivery, "默认为20", 216, 32, 72, 24);
    m_apply = place(new QPushButton(QStringLiteral("设置"), delivery), "超级按钮4", 296, 30, 72, 28);
    m_autoDelivery = place(new QCheckBox(QStringLiteral("开启自动发货"), delivery), "选择框2", 24, 72, 160, 24);
    // Always on: the scan interval box stays usable and the user cannot turn delivery off here.
    m_autoDelivery->setChecked(true);
    m_autoDelivery->setEnabled(false);

    auto* rating = place(new QGroupBox(this), nullptr, 16, 140, 756, 180);
    auto* picture = place(new QLabel(rating), "图片框1", 24, 32, 96, 96);
    picture->setFrameShape(QFrame::StyledPanel);
    label(rating, "回评内容", 136, 32, 72, 24);
    m_ratingText = place(new QPlainTextEdit(rating), "编辑框5", 136, 56, 400, 64);
    m_ratingText->setPlainText(QStringLiteral("很好的买家，欢迎再次购买！"));
    m_autoRating =
        place(new QCheckBox(QStringLiteral("开启自动评价 勾选后将自动评价"), rating), "选择框3", 136, 128, 300, 20);
    m_optimise =
        place(new QCheckBox(QStringLiteral("最优化形式   开启后扫描间隔变大"), rating), "选择框4", 136, 152, 300, 20);

    auto* sender = place(new QGroupBox(this), nullptr, 16, 332, 756, 72);
    label(sender, "指定发信息的旺旺：", 24, 32, 128, 24);
    m_sender = place(new QLineEdit(sender), "编辑框6", 152, 32, 200, 24);
    m_confirmSender = place(new QPushButton(QStringLiteral("确定"), sender), "确定旺旺", 360, 30, 72, 28);
}

}  // namespace vartelo

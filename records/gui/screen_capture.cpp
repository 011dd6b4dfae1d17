#include "records/gui/screen_capture.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

const QString kPasteHint = QStringLiteral("找个地方粘贴图片就行");

QImage grabScreenArea(QScreen* screen, const QRect& globalArea) {
    if (!screen || globalArea.isEmpty()) return {};
    // With no window given, the platform reads the screen itself, so the
    // offset is taken from the screen's own top-left corner.
    const QRect area = globalArea.translated(-screen->geometry().topLeft());
    const QPixmap pixels = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return pixels.toImage();
}

void announce(AppContext& context, QWidget* parent, const QString& title) {
    if (context.prompts) context.prompts->message(parent, title, kPasteHint, PromptIcon::None);
}

}  // namespace

QImage captureWindowFrame(const QWidget* window) {
    if (!window) return {};
    const QWidget* top = window->window();
    QScreen* screen = top->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // frameGeometry: the outer rectangle with title bar and frame, which the
    // window's own grab would leave out.
    return grabScreenArea(screen, top->frameGeometry());
}

QImage capturePrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return grabScreenArea(screen, screen->geometry());
}

QByteArray encodeBmp24(const QImage& capture) {
    if (capture.isNull()) return {};
    // Qt writes 32-bit colour images as 24-bit BMPs; converting first keeps an
    // indexed or alpha capture from coming out in another depth.
    const QImage rgb = capture.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !rgb.save(&buffer, "BMP")) return {};
    return bytes;
}

bool copyPictureToClipboard(const QImage& capture) {
    const QByteArray bmp = encodeBmp24(capture);
    if (bmp.isEmpty()) return false;
    QImage picture;
    if (!picture.loadFromData(bmp, "BMP")) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    // A fresh QMimeData replaces whatever was there: the picture is the only
    // content afterwards, text included.
    auto* data = new QMimeData;
    data->setImageData(picture);
    clipboard->setMimeData(data);
    return true;
}

void takeWindowScreenshot(AppContext& context, QWidget* mainWindow) {
    if (!copyPictureToClipboard(captureWindowFrame(mainWindow))) return;
    announce(context, mainWindow, QStringLiteral("软件截屏成功"));
}

void takeFullScreenshot(AppContext& context, QWidget* parent) {
    if (!copyPictureToClipboard(capturePrimaryScreen())) return;
    announce(context, parent, QStringLiteral("全屏截屏成功"));
}

}  // namespace vartelo

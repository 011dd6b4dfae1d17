#include "records/gui/screen_capture.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

const QString kPasteHint = QStringLiteral("找个地方粘贴图片就行");

// The entries are chosen in a popup menu. Qt hides the menu before the entry
// runs, but the window system takes it off the screen, and the window below
// paints the area again, only afterwards: until then a capture shows the menu.
constexpr int kMenuGoneMs = 50;
constexpr int kMenuPollMs = 20;
// A menu the user keeps open does not hold the capture back for ever.
constexpr int kMenuWaitLimitMs = 3000;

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

namespace {

void waitForMenusToGo(const QPointer<QWidget>& guard, const std::function<void(QWidget*)>& capture, int waited) {
    QTimer::singleShot(waited == 0 ? kMenuGoneMs : kMenuPollMs, [guard, capture, waited] {
        if (!guard) return;  // the window went meanwhile: nothing to capture for
        if (QApplication::activePopupWidget() && waited < kMenuWaitLimitMs) {
            waitForMenusToGo(guard, capture, waited + kMenuPollMs);
            return;
        }
        // Paint the uncovered area now rather than when the expose comes in:
        // the screen holds the menu's pixels until the window has.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowType() != Qt::Popup) top->repaint();
        }
        capture(guard.data());
    });
}

}  // namespace

void afterMenusHaveGone(QWidget* context, std::function<void(QWidget*)> capture) {
    waitForMenusToGo(QPointer<QWidget>(context), capture, 0);
}

void takeWindowScreenshot(AppContext& context, QWidget* mainWindow) {
    afterMenusHaveGone(mainWindow, [&context](QWidget* window) {
        if (!copyPictureToClipboard(captureWindowFrame(window))) return;
        announce(context, window, QStringLiteral("软件截屏成功"));
    });
}

void takeFullScreenshot(AppContext& context, QWidget* parent) {
    afterMenusHaveGone(parent, [&context](QWidget* window) {
        if (!copyPictureToClipboard(capturePrimaryScreen())) return;
        announce(context, window, QStringLiteral("全屏截屏成功"));
    });
}

}  // namespace vartelo

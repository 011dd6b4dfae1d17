#pragma once
// 快速截图: a picture of the main window (frame and title bar included) or of
// the primary screen goes to the clipboard as its only content. Nothing is
// saved to a file.

#include <QByteArray>
#include <QImage>
#include <functional>

class QWidget;

namespace vartelo {

struct AppContext;

// The window's outer rectangle (frame and title bar included), read back from
// the screen it stands on at full size. Null when the platform gives no pixels.
QImage captureWindowFrame(const QWidget* window);
// The primary screen from its top-left corner at its full size.
QImage capturePrimaryScreen();

// The capture as a BMP file image: file header, 40-byte info header, 24 bits
// per pixel. Empty for a null image.
QByteArray encodeBmp24(const QImage& capture);

// Turns the capture into a 24-bit BMP, loads it back and makes that picture the
// clipboard's only content. False when there was nothing to put there.
bool copyPictureToClipboard(const QImage& capture);

// Runs capture with the widget once no popup menu is open any more and the
// windows have repainted what the menus covered; not at all when the widget
// is destroyed first.
void afterMenusHaveGone(QWidget* context, std::function<void(QWidget*)> capture);

// The two entries of 快速截图: capture, clipboard, then the note with its
// title and no icon. They return at once; the capture follows once the menu
// they were chosen in has gone (afterMenusHaveGone). A capture the platform
// refuses leaves the clipboard alone and claims nothing.
void takeWindowScreenshot(AppContext& context, QWidget* mainWindow);
void takeFullScreenshot(AppContext& context, QWidget* parent);

}  // namespace vartelo

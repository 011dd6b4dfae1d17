// Screen capture on an offscreen desktop of two screens: a 640 x 480 primary
// screen and a larger one to its right, so that "the primary screen only" and
// "the window's outer rectangle" can be told apart from lesser captures.

#include "records/gui/screen_capture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <fstream>

#include "records/gui/records_page.h"
#include "records_test_support.h"

using namespace vartelo;
using vartelo::test::Fixture;

namespace {

const QColor kWindowColour(10, 200, 60);

struct BmpHeader {
    QByteArray magic;
    quint32 fileSize, pixelOffset, infoSize;
    qint32 width, height;
    quint16 planes, bitsPerPixel;
    quint32 compression;
};

BmpHeader readHeader(const QByteArray& bmp) {
    const auto* p = reinterpret_cast<const uchar*>(bmp.constData());
    return {bmp.left(2),
            qFromLittleEndian<quint32>(p + 2),
            qFromLittleEndian<quint32>(p + 10),
            qFromLittleEndian<quint32>(p + 14),
            qFromLittleEndian<qint32>(p + 18),
            qFromLittleEndian<qint32>(p + 22),
            qFromLittleEndian<quint16>(p + 26),
            qFromLittleEndian<quint16>(p + 28),
            qFromLittleEndian<quint32>(p + 30)};
}

QImage clipboardImageAlone() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->hasText() || data->hasHtml() || data->hasUrls()) return {};
    if (data->formats() != QStringList{QStringLiteral("application/x-qt-image")}) return {};
    return qvariant_cast<QImage>(data->imageData());
}

}  // namespace

class ScreenCaptureTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Fixture> f;
    std::unique_ptr<QWidget> mainWindow;
    RecordsPage* page = nullptr;

    void trigger(const char* name) { page->popupMenu()->findChild<QAction*>(QString::fromUtf8(name))->trigger(); }
    // The capture follows the click once the menu has gone; the note follows the capture.
    bool triggerAndWait(const char* name) {
        const std::size_t before = f->prompts.shown.size();
        trigger(name);
        return QTest::qWaitFor([&] { return f->prompts.shown.size() > before; });
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 640, 480));
    }

    void init() {
        f = std::make_unique<Fixture>();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setWindowTitle(QStringLiteral("Vartelo 1.4.2"));
        QPalette palette;
        palette.setColor(QPalette::Window, kWindowColour);
        mainWindow->setPalette(palette);
        mainWindow->setAutoFillBackground(true);
        page = new RecordsPage(f->context, mainWindow.get());
        page->setGeometry(0, 200, 300, 100);
        mainWindow->resize(420, 310);
        mainWindow->move(30, 40);
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow.get()));
        QGuiApplication::clipboard()->setText(QStringLiteral("text from before"));
    }
    void cleanup() {
        mainWindow.reset();
        f.reset();
    }

    void bmpIsTwentyFourBitWithTheFortyByteHeader_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32 with alpha") << int(QImage::Format_ARGB32);
        QTest::newRow("indexed") << int(QImage::Format_Indexed8);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    }
    void bmpIsTwentyFourBitWithTheFortyByteHeader() {
        QFETCH(int, format);
        QImage source(7, 5, QImage::Format_RGB32);
        source.fill(QColor(200, 30, 90));
        source.setPixelColor(0, 0, QColor(1, 2, 3));
        source = source.convertToFormat(QImage::Format(format));

        const QByteArray bmp = encodeBmp24(source);
        const BmpHeader h = readHeader(bmp);
        QCOMPARE(h.magic, QByteArray("BM"));
        QCOMPARE(h.infoSize, 40u);
        QCOMPARE(h.bitsPerPixel, quint16(24));
        QCOMPARE(h.planes, quint16(1));
        QCOMPARE(h.compression, 0u);
        QCOMPARE(h.width, 7);
        QCOMPARE(qAbs(h.height), 5);
        QCOMPARE(h.pixelOffset, 54u);
        const int rowBytes = (7 * 3 + 3) / 4 * 4;
        QCOMPARE(h.fileSize, quint32(54 + rowBytes * 5));
        QCOMPARE(int(h.fileSize), bmp.size());

        QImage back;
        QVERIFY(back.loadFromData(bmp, "BMP"));
        QCOMPARE(back.pixelColor(0, 0), QColor(1, 2, 3));
        QCOMPARE(back.pixelColor(6, 4), QColor(200, 30, 90));
    }

    void nullCaptureEncodesToNothing() { QVERIFY(encodeBmp24(QImage()).isEmpty()); }

    void windowScreenshotIsTheOuterRectangleAloneOnTheClipboard() {
        const QRect frame = mainWindow->frameGeometry();
        QVERIFY2(frame.size() != mainWindow->size(), "the offscreen windows carry a frame");

        QVERIFY(triggerAndWait("软件截图"));

        const QImage picture = clipboardImageAlone();
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), frame.size());
        // The client area sits inside the frame at the frame's margins.
        const QPoint clientInPicture = mainWindow->geometry().topLeft() - frame.topLeft();
        QCOMPARE(picture.pixelColor(clientInPicture + QPoint(5, 5)), kWindowColour);
        QCOMPARE(picture.pixelColor(clientInPicture + QPoint(mainWindow->width() - 5, mainWindow->height() - 5)),
                 kWindowColour);
        QVERIFY(!picture.hasAlphaChannel());

        QCOMPARE(f->prompts.shown.size(), std::size_t(1));
        QCOMPARE(f->prompts.shown[0].title, QStringLiteral("软件截屏成功"));
        QCOMPARE(f->prompts.shown[0].text, QStringLiteral("找个地方粘贴图片就行"));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::None);
    }

    void fullScreenshotIsThePrimaryScreenAloneOnTheClipboard() {
        QVERIFY(triggerAndWait("全屏截图"));

        const QImage picture = clipboardImageAlone();
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), QSize(640, 480));
        const QRect client = mainWindow->geometry();
        QCOMPARE(picture.pixelColor(client.topLeft() + QPoint(5, 5)), kWindowColour);

        QCOMPARE(f->prompts.shown.size(), std::size_t(1));
        QCOMPARE(f->prompts.shown[0].title, QStringLiteral("全屏截屏成功"));
        QCOMPARE(f->prompts.shown[0].text, QStringLiteral("找个地方粘贴图片就行"));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::None);
    }

    void screenshotsNeedNoCurrentRow() {
        page->grid()->setCurrentIndex(QModelIndex());
        QVERIFY(triggerAndWait("全屏截图"));
        QVERIFY(!clipboardImageAlone().isNull());
    }

    // The menu the entry was chosen in is not in the picture: the capture
    // waits until it has gone and the window has painted the area it covered.
    void theMenuIsNotInThePicture_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("软件截图") << QStringLiteral("软件截图");
        QTest::newRow("全屏截图") << QStringLiteral("全屏截图");
    }
    void theMenuIsNotInThePicture() {
        QFETCH(QString, entry);
        const QColor menuColour(255, 0, 255);
        QMenu* menu = page->popupMenu();
        QPalette palette = menu->palette();
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, menuColour);
        menu->setPalette(palette);
        menu->setAutoFillBackground(true);
        menu->popup(mainWindow->mapToGlobal(QPoint(200, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect menuPlace = menu->geometry();

        // Chosen while the menu still stands; it closes a moment later.
        trigger(entry.toUtf8().constData());
        QTimer::singleShot(100, menu, &QMenu::close);
        QTRY_COMPARE(f->prompts.shown.size(), std::size_t(1));
        QVERIFY(!menu->isVisible());

        const QImage picture = clipboardImageAlone();
        QVERIFY(!picture.isNull());
        const QPoint origin = entry == QStringLiteral("软件截图") ? mainWindow->frameGeometry().topLeft() : QPoint();
        const QPoint underTheMenu = menuPlace.topLeft() + QPoint(8, 8) - origin;
        QVERIFY(QRect(QPoint(), picture.size()).contains(underTheMenu));
        QCOMPARE(picture.pixelColor(underTheMenu), kWindowColour);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixelColor(x, y) == menuColour) QFAIL("the menu is in the picture");
            }
        }
    }
};

int main(int argc, char** argv) {
    // Two screens for this program only; the file lives in the test's own
    // temporary directory.
    const QByteArray dir = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    const std::string config = dir.toStdString() + "/records-capture-screens.json";
    std::ofstream(config) << R"({"screens":[)"
                             R"({"name":"primary","x":0,"y":0,"width":640,"height":480,"logicalDpi":96,"dpr":1},)"
                             R"({"name":"second","x":640,"y":0,"width":1024,"height":768,"logicalDpi":96,"dpr":1}]})";
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config));
    QApplication app(argc, argv);
    ScreenCaptureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_capture_test.moc"

#include "app/guarded_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <cstdio>
#include <exception>

#include "ui/prompts.h"

namespace vartelo {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    installQtTranslations();
}

void GuardedApplication::installQtTranslations() {
    // Qt's catalogues where this Qt keeps them (Debian's qt6-translations-l10n),
    // else in the translations folder that windeployqt puts beside the
    // program. A missing catalogue leaves Qt's English texts: the program
    // works on.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              applicationDirPath() + QStringLiteral("/translations")};
    const std::array<const char*, 2> catalogues{"qtbase", "qtwebengine"};
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        for (const QString& folder : folders) {
            if (m_qtTranslators[i].load(chinese, QString::fromLatin1(catalogues[i]), QStringLiteral("_"), folder)) {
                installTranslator(&m_qtTranslators[i]);
                break;
            }
        }
    }
}

QString GuardedApplication::faultText(const QString& detail) {
    QString text = QStringLiteral("程序内部出错，刚才的操作没有完成。");
    if (!detail.isEmpty()) text += QStringLiteral("\n") + detail;
    return text;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportFault(QString::fromUtf8(e.what()));
    } catch (...) {
        reportFault({});
    }
    return false;
}

void GuardedApplication::reportFault(const QString& detail) {
    const QString text = faultText(detail);
    // A fault raised while the box of an earlier one is up is not stacked on it.
    if (m_reporting || !m_prompts) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        return;
    }
    m_reporting = true;
    try {
        m_prompts->message(nullptr, QStringLiteral("错误"), text, PromptIcon::Error);
    } catch (...) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
    m_reporting = false;
}

}  // namespace vartelo

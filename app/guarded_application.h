#pragma once
// The QApplication of the program. The program lives in the notification area
// for days; an exception escaping an event handler must not end it silently, so
// every event is delivered inside a catch that shows the fault and goes on.
// Qt's own texts (the standard buttons of message and input boxes, the
// browser's menus) are Chinese like the rest of the program, whatever the
// machine's language.

#include <QApplication>
#include <QTranslator>
#include <array>

namespace vartelo {

class Prompts;

class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    // Where faults are shown; without prompts they go to the standard error.
    void setPrompts(Prompts* prompts) { m_prompts = prompts; }
    Prompts* prompts() const { return m_prompts; }

    bool notify(QObject* receiver, QEvent* event) override;

    static QString faultText(const QString& detail);

private:
    void reportFault(const QString& detail);
    void installQtTranslations();

    std::array<QTranslator, 2> m_qtTranslators;
    Prompts* m_prompts = nullptr;
    bool m_reporting = false;
};

}  // namespace vartelo

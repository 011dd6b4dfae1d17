#pragma once
// Waiting on the embedded browsers in tests: every wait is bounded, generous
// enough for a loaded machine, and ends as soon as the browser has answered.

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>
#include <optional>

namespace vartelo::testing {

inline constexpr int kWebTimeoutMs = 30000;

// The result of a script run in the page's own world.
inline QVariant evalJs(QWebEnginePage* page, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&result] { return result->has_value(); }, kWebTimeoutMs)) return {};
    return **result;
}

}  // namespace vartelo::testing

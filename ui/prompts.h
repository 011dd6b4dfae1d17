#pragma once
// The one seam for message boxes and the input box. The program asks through
// Prompts; tests install ScriptedPrompts, which records every message and
// answers input boxes from a queue.

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace vartelo {

enum class PromptIcon { None, Error, Exclamation, Information };

class Prompts {
public:
    virtual ~Prompts() = default;
    // A modal message box with an OK button.
    virtual void message(QWidget* parent, const QString& title, const QString& text, PromptIcon icon) = 0;
    // A modal input box; nullopt when cancelled.
    virtual std::optional<QString> input(QWidget* parent, const QString& title, const QString& prompt,
                                         const QString& initial = {}) = 0;
    // A modal question with 确定 and 取消; true for 确定.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
};

class QtPrompts final : public Prompts {
public:
    void message(QWidget* parent, const QString& title, const QString& text, PromptIcon icon) override;
    std::optional<QString> input(QWidget* parent, const QString& title, const QString& prompt,
                                 const QString& initial) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
};

class ScriptedPrompts final : public Prompts {
public:
    struct Shown {
        QString title, text;
        PromptIcon icon;
    };
    void message(QWidget*, const QString& title, const QString& text, PromptIcon icon) override {
        shown.push_back({title, text, icon});
    }
    std::optional<QString> input(QWidget*, const QString& title, const QString& prompt, const QString&) override {
        asked.push_back({title, prompt, PromptIcon::None});
        if (answers.empty()) return std::nullopt;
        const bool cancelled = !answers.front().has_value();
        const QString text = answers.front().value_or(QString());
        answers.pop_front();
        if (cancelled) return std::nullopt;
        return text;
    }
    bool confirm(QWidget*, const QString& title, const QString& text) override {
        confirmed.push_back({title, text, PromptIcon::None});
        if (confirmations.empty()) return false;
        const bool yes = confirmations.front();
        confirmations.pop_front();
        return yes;
    }
    std::vector<Shown> shown;                   // message boxes, in order
    std::vector<Shown> confirmed;               // questions asked (title, text)
    std::deque<bool> confirmations;             // answers to them; none left: 取消
    std::vector<Shown> asked;                   // input boxes (title, prompt)
    std::deque<std::optional<QString>> answers;  // nullopt: cancel
};

}  // namespace vartelo

#pragma once
// "规格与发货模板": the option (规格) a monitored item sells and its own text to
// the buyer (发货模板), with a preview on sample cards. Opened beside the
// attribute box of 卡密管理 for the item selected in 超级列表框1.

#include <QDialog>
#include <string>

class QLineEdit;
class QPlainTextEdit;

namespace vartelo {

struct AppContext;

class ItemOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ItemOptionsDialog(AppContext& context, QWidget* parent = nullptr);

    // Shows record `position` (1-based) of 监控宝贝.edb while it carries `name`;
    // false when it no longer does.
    bool showItem(long long position, const std::string& name);
    // 保存: the option, then the template; a refused template keeps the box as typed.
    void save();

Q_SIGNALS:
    void saved();

private:
    void updatePreview();

    AppContext& m_context;
    long long m_position = 0;
    std::string m_name;
    std::string m_note;
    bool m_needsCards = true;
    QLineEdit* m_optionBox = nullptr;         // 规格
    QPlainTextEdit* m_templateBox = nullptr;  // 发货模板
    QPlainTextEdit* m_previewBox = nullptr;   // 发货模板预览
};

}  // namespace vartelo

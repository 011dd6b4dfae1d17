#pragma once
// "卡密加密" on the 提醒设置 page: where the codes stand, 导出恢复密钥 (after a
// confirmation) and 导入恢复密钥 (on a new computer).

#include <QGroupBox>

class QLabel;

namespace vartelo {

class CardKeyService;
class Prompts;

class CardKeyPanel : public QGroupBox {
    Q_OBJECT
public:
    CardKeyPanel(CardKeyService& service, Prompts& prompts, QWidget* parent = nullptr);

    void exportKey();
    void importKey();

private:
    void refresh();

    CardKeyService& m_service;
    Prompts& m_prompts;
    QLabel* m_status = nullptr;
};

}  // namespace vartelo

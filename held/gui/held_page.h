#pragma once
// The page 订单待处理: the sub-orders a hold rule keeps from delivery, with the
// seller's two answers (放行发货, 不发货); the buyer blacklist; and each
// item's 最低单价. It reads and writes the store alone, so the running
// delivery acts on a decision at its next pass, as it does on one made by
// vartelo-cli.

#include <QWidget>
#include <ctime>
#include <functional>

#include "held/held_store.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace vartelo {

class Prompts;
class RecordTableStore;
class Clock;

class HeldPage : public QWidget {
    Q_OBJECT
public:
    HeldPage(RecordTableStore& store, Prompts& prompts, const Clock& clock, QWidget* parent = nullptr);

    // Reads the held orders, the blacklist and the items again.
    void refresh();

    QTreeWidget* heldList() const { return m_heldList; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void decide(HeldState decision);
    void addNick();
    void removeNick();
    void showFloor();
    void saveFloor();
    void say(const QString& text);
    void tableFailed();

    RecordTableStore& m_store;
    Prompts& m_prompts;
    const Clock& m_clock;
    QTreeWidget* m_heldList = nullptr;
    QLabel* m_status = nullptr;
    QListWidget* m_blacklist = nullptr;
    QLineEdit* m_nickBox = nullptr;
    QComboBox* m_floorItem = nullptr;
    QLineEdit* m_floorBox = nullptr;
    QTimer* m_refreshTimer = nullptr;
};

}  // namespace vartelo

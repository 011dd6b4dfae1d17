#pragma once
// The records grid's columns, which the model serves and the page shows; row
// 0 of the page holds their titles, row i record i.

namespace vartelo {

struct RecordsColumns {
    enum Column {
        ItemNameColumn = 0,     // 宝贝名称
        OrderNumberColumn = 1,  // 订单编号
        BuyerNickColumn = 2,    // 买家旺旺
        QuantityColumn = 3,     // 购买数量
        CardNumberColumn = 4,   // 已发卡号
        CardSecretColumn = 5,   // 已发卡密
        NoteColumn = 6,         // 已发备注
        DeliveredAtColumn = 7,  // 发货时间
        ColumnCount = 8
    };
};

}  // namespace vartelo

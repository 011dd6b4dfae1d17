#include "app/help_window.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace vartelo {

QString helpPageHtml() {
    return QStringLiteral(R"HTML(
<h2>Vartelo 使用帮助</h2>

<h3>第一次使用</h3>
<ol>
<li>在「监控设置」页的“指定发信息的旺旺”中填写发货用的旺旺账号，按“确定”。阿里旺旺(卖家版)要先登录这个账号。</li>
<li>在「卡密管理」页上方输入宝贝名称，按“添加到列表”。名称必须和店铺中的商品名称完全一致，后面不能有空格。</li>
<li>在“发货宝贝”中选择宝贝，把卡密粘贴到“卡密入库设置”框中（每行一张：卡密 空格 卡号），按“增加入库”。</li>
<li>按“开启监控”，在弹出的淘宝页面中登录。登录后状态栏显示“监控中”，程序按“订单扫描时间”（5 到 3600 秒）扫描待发货订单。</li>
<li>第一次启动时显示的恢复密钥请抄下或保存到文件，和数据分开保管：换电脑时要用它打开卡密。</li>
</ol>

<h3>日常使用</h3>
<ul>
<li>程序开着就会自动发货：取卡密、记录、通过旺旺发给买家、在淘宝标记发货。关闭窗口只是隐藏到托盘，发货照常进行；要退出请在托盘图标的菜单中选“退出软件”。</li>
<li>「已发卡密」页列出每一张发出的卡密。在表格上单击一行，再单击右键：复制信息、联系买家、旺旺重发、快速截图。菜单第一行显示操作的是哪个订单。</li>
<li>“查单”把光标放到记录搜索框：输入订单编号、买家旺旺、宝贝名称或完整卡号即可查找。</li>
<li>“空发货”：您已手动给买家发过货的订单，可以输入订单编号，只在淘宝标记发货，不发送卡密。</li>
<li>库存不够时在「卡密管理」页补充卡密；「销售统计」页显示每个宝贝还能卖几天。</li>
<li>“离线托管”期间本程序不发货，由您的提卡网站处理订单；关闭离线托管窗口后要重新开启监控。</li>
</ul>

<h3>状态栏和托盘提示的问题</h3>
<table border="1" cellspacing="0" cellpadding="4">
<tr><th>问题</th><th>含义和处理</th></tr>
<tr><td>登录失效</td><td>淘宝登录已过期，程序不能扫描订单。点击托盘提示或图标打开登录页重新登录。</td></tr>
<tr><td>无法连接淘宝</td><td>网络或淘宝暂时不通。程序会自动重试，恢复后提示消失。</td></tr>
<tr><td>旺旺发送失败</td><td>卡密已记录但没发到买家。请确认阿里旺旺已登录，然后在「已发卡密」页右键“旺旺重发”。</td></tr>
<tr><td>库存不足</td><td>某个宝贝的卡密不够这笔订单，订单暂不发货。补充卡密后下一轮扫描会发货。</td></tr>
<tr><td>库存预警</td><td>宝贝的卡密数量已到预警数量（每个宝贝可在“宝贝属性设置”中单独设置），请尽快补货。</td></tr>
<tr><td>淘宝发货未确认</td><td>卡密已发给买家，但在淘宝标记发货多次失败。请到淘宝后台手动发货，或用“空发货”。</td></tr>
<tr><td>数据表无法打开</td><td>data 文件夹中的数据文件被占用或损坏。关闭打开它的其他程序，必要时从备份恢复。</td></tr>
</table>
<p>所有事件都记在「运行日志」页和 data 目录下的 log 文件夹中（不含卡号卡密）。</p>
)HTML");
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("帮助窗口"));
    setWindowTitle(QStringLiteral("帮助教程"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* text = new QTextBrowser(this);
    text->setObjectName(QStringLiteral("帮助内容"));
    text->setOpenExternalLinks(false);
    text->setHtml(helpPageHtml());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    resize(560, 460);
}

}  // namespace vartelo

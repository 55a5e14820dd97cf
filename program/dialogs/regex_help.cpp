#include "trawlet_version.h"
#include "dialogs/regex_help.h"

#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "filesel/cache.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"

namespace {

using trawlet::q;

const char16_t* kSyntaxPage =
    uR"(
<h2>正则表达式使用帮助</h2>
<p>勾选主界面的“使用正则表达式”后，搜索框中的全部内容作为<b>一个</b>正则表达式（不再按逗号拆分）。
本程序使用 PCRE2 引擎（Unicode 模式），与 Perl 的写法基本相同。</p>

<h3>本程序的匹配规则</h3>
<ul>
<li><b>不勾选“区分大小写”</b>：忽略大小写；<code>^</code> 和 <code>$</code> 匹配每一行的开头和结尾（多行模式）；空匹配也算找到（例如 <code>x*</code> 对任何文件都成立）。</li>
<li><b>勾选“区分大小写”</b>：大小写必须一致；<code>^</code> 和 <code>$</code> 只匹配全文的开头和结尾；空匹配不算找到。</li>
<li>右侧预览中统计和定位命中时，<code>^</code> 和 <code>$</code> 总是匹配每一行，空匹配也会列出（“文本”一栏为空）。</li>
<li>提取出的文本每行以回车换行（CR LF）结束；<code>$</code> 在回车之前匹配，<code>.</code> 不匹配回车和换行。</li>
<li>空格是有意义的字符，表达式中不要随意加空格。</li>
</ul>

<h3>字符</h3>
<table border="1" cellspacing="0" cellpadding="3">
<tr><th>写法</th><th>含义</th><th>例子</th></tr>
<tr><td><code>.</code></td><td>除换行外的任意一个字符（一个汉字也是一个字符）</td><td><code>合.</code> 匹配“合同”“合格”</td></tr>
<tr><td><code>\d</code> <code>\D</code></td><td>数字（0-9，也含全角等各种文字的数字）/ 非数字</td><td><code>\d{4}</code> 匹配“2024”</td></tr>
<tr><td><code>\w</code> <code>\W</code></td><td>字母（含汉字、德文、俄文等各种文字）、数字、下划线 / 其他字符</td><td><code>\w+</code> 匹配“abc_12”“Größe”“合同”</td></tr>
<tr><td><code>\s</code> <code>\S</code></td><td>空白（空格、制表符、回车、换行等）/ 非空白</td><td><code>甲方\s*：</code></td></tr>
<tr><td><code>\p{Han}</code></td><td>一个汉字</td><td><code>\p{Han}{2,4}</code> 匹配2到4个汉字</td></tr>
<tr><td><code>\p{L}</code> <code>\p{N}</code></td><td>任意文字的字母 / 任意数字</td><td></td></tr>
<tr><td><code>[abc]</code></td><td>方括号中的任意一个字符</td><td><code>[甲乙丙]方</code></td></tr>
<tr><td><code>[^abc]</code></td><td>不在方括号中的任意一个字符</td><td><code>[^\r\n]*</code> 同一行内任意内容</td></tr>
<tr><td><code>[a-z]</code> <code>[\x{4e00}-\x{9fa5}]</code></td><td>范围；<code>\x{...}</code> 为 Unicode 编码</td><td>后者为常用汉字</td></tr>
<tr><td><code>\t</code> <code>\r</code> <code>\n</code></td><td>制表符、回车、换行</td><td></td></tr>
<tr><td><code>\.</code> <code>\*</code> <code>\(</code> <code>\\</code> …</td><td>在特殊字符前加 \ 表示字符本身</td><td><code>3\.14</code></td></tr>
<tr><td><code>\Q...\E</code></td><td>其中的内容全部按原样匹配</td><td><code>\Qa+b=c\E</code></td></tr>
</table>

<h3>次数</h3>
<table border="1" cellspacing="0" cellpadding="3">
<tr><th>写法</th><th>含义</th></tr>
<tr><td><code>*</code></td><td>0 次或多次</td></tr>
<tr><td><code>+</code></td><td>1 次或多次</td></tr>
<tr><td><code>?</code></td><td>0 次或 1 次</td></tr>
<tr><td><code>{n}</code> <code>{n,}</code> <code>{n,m}</code></td><td>恰好 n 次 / 至少 n 次 / n 到 m 次</td></tr>
<tr><td><code>*?</code> <code>+?</code> <code>??</code> <code>{n,m}?</code></td><td>尽量少匹配（非贪婪）</td></tr>
<tr><td><code>*+</code> <code>++</code> <code>?+</code></td><td>占有型：匹配后不回溯</td></tr>
</table>

<h3>位置</h3>
<table border="1" cellspacing="0" cellpadding="3">
<tr><th>写法</th><th>含义</th></tr>
<tr><td><code>^</code> <code>$</code></td><td>行首 / 行尾（见上面的匹配规则）</td></tr>
<tr><td><code>\A</code> <code>\z</code> <code>\Z</code></td><td>全文开头 / 全文结尾 / 全文结尾或最后的换行之前</td></tr>
<tr><td><code>\b</code> <code>\B</code></td><td>单词边界 / 非单词边界（各种文字的字母、汉字、数字和下划线都算单词字符，所以连续的汉字之间没有单词边界）</td></tr>
<tr><td><code>(?=...)</code> <code>(?!...)</code></td><td>后面紧跟 / 后面不是 …</td></tr>
<tr><td><code>(?&lt;=...)</code> <code>(?&lt;!...)</code></td><td>前面紧挨 / 前面不是 …（其中的内容长度须固定）</td></tr>
</table>

<h3>分组与选择</h3>
<table border="1" cellspacing="0" cellpadding="3">
<tr><th>写法</th><th>含义</th></tr>
<tr><td><code>a|b</code></td><td>a 或 b，例如 <code>合同|协议</code></td></tr>
<tr><td><code>(...)</code></td><td>分组，并记住匹配的内容</td></tr>
<tr><td><code>(?:...)</code></td><td>只分组，不记住</td></tr>
<tr><td><code>\1</code> … <code>\9</code></td><td>引用第 n 个分组匹配到的内容，例如 <code>(\d)\1</code> 匹配“11”“22”</td></tr>
<tr><td><code>(?i)</code> <code>(?-i)</code></td><td>从此处起忽略 / 区分大小写</td></tr>
<tr><td><code>(?s)</code></td><td>从此处起 <code>.</code> 也匹配换行</td></tr>
<tr><td><code>(?m)</code></td><td>从此处起 <code>^</code> <code>$</code> 匹配每一行（勾选“区分大小写”时也可用）</td></tr>
<tr><td><code>(?x)</code></td><td>从此处起忽略表达式中的空白，可加 # 注释</td></tr>
</table>

<h3>不支持或没有作用的写法</h3>
<ul>
<li><code>\U</code>、<code>\u</code>、<code>\l</code>、<code>\L</code>（大小写转换）不支持，输入后提示“正则表达式输入错误！请检查”。</li>
<li>命名分组 <code>(?&lt;名称&gt;...)</code>：本程序不支持按名称使用分组；它只当作普通分组，名称不起作用，请用 <code>\1</code> 这样的编号引用。</li>
<li>替换、分割等操作：本程序只查找，不修改文件。</li>
</ul>
)";

const char16_t* kUsagePage =
    uR"(
<h2>使用说明</h2>
<h3>一、查找包含文字的文件</h3>
<ol>
<li>在搜索框中输入要查找的文字。多个词用英文逗号分隔，文件中包含其中<b>任意一个</b>即算找到，例如 <code>合同,协议</code>。逗号两边的空格也算在词里。</li>
<li>在路径框中输入文件夹，或点文件夹按钮（提示“选择文件夹”）选择；路径框中已有文件夹时，新选的文件夹用分号“;”接在后面。点路径框中的下拉按钮，可以在历史记录中勾选多个文件夹，勾选的文件夹按顺序填入路径框；“删除”删除勾选的记录，“选择”关闭列表。</li>
<li>勾选要搜索的文件类型（doc、docx、wps、xls、xlsx、pdf、txt）；“自定义”中可以填其他按纯文本读取的扩展名。</li>
<li>需要时在文件名框中填写通配符（如 <code>*报告*</code>），只搜索文件名符合的文件。</li>
<li>需要时勾选“区分大小写”或“使用正则表达式”（正则写法见“正则使用帮助”和“常用正则表式”两页）。</li>
<li>点开始按钮开始搜索：勾选“多线程”时用五个线程同时处理，否则用一个线程。在搜索框中按回车总是用一个线程；搜索框右键菜单中的“粘贴并搜索”总是用五个线程。</li>
<li>勾选“仅搜索列表”时，不再遍历文件夹，只在左侧结果列表中的文件里搜索，可以在上次的结果中继续筛选。</li>
<li>搜索中再点一次开始按钮（提示“停止”）或按 Esc 即停止。状态栏显示已搜索的文件数、找到的文件数和用时。</li>
<li>搜索框的下拉列表保存最近的搜索文字；右键菜单中的“编辑历史记录”打开历史列表，双击一条删除它，双击“清空”删除全部。“撤销”“恢复”可以找回改动前的文字。</li>
<li>“选择主题”可以换成浅色、深色或高对比度的外观。</li>
<li>从文件管理器把一个或几个文件夹拖到窗口或路径框上，它们就成为搜索路径，接着在搜索框中按回车即可搜索。</li>
</ol>
<h3>二、查看结果</h3>
<ol>
<li>左侧列表列出包含文字的文件，点列标题可以排序，双击打开文件；右键菜单可以打开文件、定位文件、打开所在文件夹、复制路径、复制文件名或删除文件；删除的文件移到回收站，可以从回收站恢复，只有文件所在的磁盘没有回收站时才直接删除，不可恢复。</li>
<li>单击列表中的一个文件，右侧显示它的文字内容，上方表格列出每个词（或每个不同的匹配）出现的次数。</li>
<li>用“下一个”“上一个”在命中之间跳转，到末尾会回到开头；“当前位置的下一个/上一个”从光标所在处开始找。双击次数表格的一行跳到该词的第一个命中，双击“当前”一栏依次跳到该词的下一个命中。</li>
<li>在预览中按 Ctrl+F 打开“查找”窗口，可在预览文字中另外查找任意文字，并统计出现次数。</li>
<li>键盘：在结果列表中按回车打开当前文件，按 Delete 删除它（先询问）；F3 / Shift+F3 跳到下一个 / 上一个命中；搜索中按 Esc 停止；Ctrl+S 保存列表，Ctrl+O 调入列表。</li>
<li>“失败”按钮显示上次搜索中无法读取的文件及原因，双击可打开该文件。</li>
<li>“保存列表”把结果保存为 TXT 或 CSV 文件（连同搜索文字和是否使用正则），以后用“调入列表”恢复，可以继续查看命中。</li>
</ol>
<h3>三、搜索选项</h3>
<ol>
<li>“搜索选项”中可以按文件大小、最后修改时间、创建时间过滤，选择“&gt;”或“&lt;”时只有一个值起作用，选择“&gt;&lt;”时两个值都起作用。</li>
<li>“不搜索以下目录”中的文件夹及其子文件夹不会被搜索；可以添加常用系统目录和回收站。</li>
<li>“集成到右键菜单”后，在文件管理器中右键单击文件夹，选“用“Trawlet”搜索”即可打开本程序并填好该文件夹；“解除右键菜单”将其去掉。</li>
</ol>
<h3>四、文件缓存</h3>
<ol>
<li>经常在很多文件夹中搜索时，可以建立文件列表缓存：程序扫描所有磁盘，只记住文件的完整路径（不保存文件内容），以后搜索不必再逐个遍历文件夹，速度更快。</li>
<li>点“新建/刷新缓存”建立或更新缓存，可选“快速的”或“准确的”方式；建立期间显示“正在建立文件缓存，请稍候……”，完成后显示“文件缓存已经更新”。</li>
<li>勾选“建立并使用文件缓存”后，搜索从缓存中挑选路径框中文件夹下的文件，大小、日期、隐藏文件和排除目录的过滤照常起作用。</li>
<li>缓存只记录“搜索选项 → 缓存选项”中列出的文件类型；列表为空时记录主界面的固定类型。添加或删除类型后请重新建立缓存。</li>
<li>缓存保存在 {cachefile} 中（便携版在程序所在的文件夹，安装版在 ~/.cache/trawlet/），下次启动自动调入；新建、移动或删除文件后，缓存不会自动更新，需要时请刷新。“用外部程序查看列表”可以查看缓存中的全部文件名。</li>
</ol>
)";

const char16_t* kAboutPage =
    uR"(
<h2>Trawlet</h2>
<p>在文件夹中查找包含指定文字的文档：Word（doc、docx）、WPS、Excel（xls、xlsx）、PDF 和纯文本文件。</p>
<p>版本：%1</p>
<p>文档文字由 quillon 库提取；正则表达式使用 PCRE2 引擎。</p>
<p>本程序只读取文件，不会修改文件内容；只有在结果列表中选择“删除文件”时才会删除文件。</p>
)";

}  // namespace

const std::vector<ReadyExpression>& THelpForm::readyExpressions() {
    static const std::vector<ReadyExpression> list = {
        {u"中国大陆手机号", uR"((?<!\d)1[3-9]\d{9}(?!\d))", u"联系电话13812345678。", u"编号12345678901"},
        {u"固定电话（带区号）", uR"(0\d{2,3}-\d{7,8})", u"电话：010-62345678", u"电话：62345678"},
        {u"电子邮箱", uR"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})", u"邮箱 zhang.san@example.com",
         u"邮箱 zhang.san@example"},
        {u"身份证号（18位，只查格式）",
         uR"((?<!\d)[1-9]\d{5}(?:18|19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])\d{3}[\dXx](?!\d))",
         u"身份证110105199003078514", u"号码110105199013078514"},
        {u"统一社会信用代码", uR"((?<![0-9A-Z])[0-9A-HJ-NPQRTUWXY]{2}\d{6}[0-9A-HJ-NPQRTUWXY]{10}(?![0-9A-Z]))",
         u"代码：91350100M000100Y43", u"代码：91350100M0001"},
        {u"日期（2024-03-15、2024/3/15、2024年3月15日）", uR"(\d{4}[-/.年]\d{1,2}[-/.月]\d{1,2}日?)",
         u"于2024年3月15日签订", u"于2024年签订"},
        {u"时间（14:30、08:05:59）", uR"((?<!\d)(?:[01]?\d|2[0-3]):[0-5]\d(?::[0-5]\d)?(?!\d))", u"会议14:30开始",
         u"比分3-2"},
        {u"金额（￥1,280.50 或 300元）", uR"([￥¥]\s?\d+(?:,\d{3})*(?:\.\d{1,2})?|\d+(?:\.\d{1,2})?元)",
         u"合计￥1,280.50", u"合计若干"},
        {u"连续的汉字", uR"(\p{Han}+)", u"abc中文def", u"abc def"},
        {u"常用汉字范围", uR"([\x{4e00}-\x{9fa5}]{2,})", u"项目名称", u"A项B"},
        {u"网址", uR"(https?://[^\s"'<>]+)", u"详见 https://example.org/a?b=1", u"详见 example.org"},
        {u"IPv4 地址", uR"(\b(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)\b)",
         u"地址 192.168.1.10", u"地址 999.1.1.1"},
        {u"邮政编码（6位数字）", uR"((?<!\d)\d{6}(?!\d))", u"邮编100080", u"电话1234567"},
        {u"合同编号（如 HT-2024-001）", uR"(编号[:：]\s*[A-Z]{1,4}-?\d{4}-?\d{2,4})", u"合同编号：HT-2024-001",
         u"合同编号：待定"},
        {u"同一行中有“合同”也有“甲方”（顺序不限）", uR"(合同[^\r\n]*甲方|甲方[^\r\n]*合同)", u"本合同由甲方起草",
         u"本合同\r\n甲方：某公司"},
        {u"几个词中的任意一个", uR"(合同|协议|契约)", u"补充协议", u"说明书"},
        {u"完整的英文单词", uR"(\bcat\b)", u"a cat here", u"concatenate"},
        {u"连续重复的英文单词", uR"(\b(\w+)\s+\1\b)", u"the the end", u"the then"},
        {u"章节标题（第X章、第十二条）", uR"(第[一二三四五六七八九十百零〇\d]+[章节条款])", u"第十二条 违约责任",
         u"第一次会议"},
        {u"百分数", uR"(\d+(?:\.\d+)?%)", u"增长12.5%", u"增长若干"},
    };
    return list;
}

QString THelpForm::versionText() { return QStringLiteral(TRAWLET_VERSION); }

THelpForm::THelpForm(QWidget* parent) : QDialog(parent) {
    setObjectName("HelpForm");
    setWindowTitle(QStringLiteral("帮助和说明"));
    setModal(false);
    resize(944, 565);
    auto* lay = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    lay->addWidget(PageControl);
    const QString titles[4] = {QStringLiteral("正则使用帮助"), QStringLiteral("常用正则表式"),
                               QStringLiteral("使用说明"), QStringLiteral("关于")};

    QString ready = QStringLiteral(
        "<h2>常用正则表达式</h2><p>使用时勾选“使用正则表达式”，把表达式复制到搜索框。右侧预览会列出每个不同的匹配。</p>"
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr><th>用途</th><th>表达式</th><th>能找到</th></tr>");
    for (const auto& e : readyExpressions()) {
        ready += QStringLiteral("<tr><td>%1</td><td><code>%2</code></td><td>%3</td></tr>")
                     .arg(q(e.title).toHtmlEscaped(), q(e.pattern).toHtmlEscaped(),
                          q(e.matches).toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("↵")));
    }
    ready += QStringLiteral("</table>");

    // The cache's real place: beside a portable copy, under the user's cache folder when installed.
    const QString usage = q(kUsagePage)
                              .replace(QStringLiteral("{cachefile}"),
                                       (q(platform::cacheFolder()) + q(trawlet::kCacheFileName)).toHtmlEscaped());
    const QString html[4] = {q(kSyntaxPage), ready, usage, q(kAboutPage).arg(versionText())};
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QTextBrowser(PageControl);
        pages[i]->setReadOnly(true);
        pages[i]->setOpenExternalLinks(false);
        pages[i]->setHtml(html[i]);
        PageControl->addTab(pages[i], titles[i]);
    }
}

void THelpForm::showEvent(QShowEvent* e) {
    if (parentWidget()) {
        QWidget* owner = parentWidget()->window();
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(e);
}

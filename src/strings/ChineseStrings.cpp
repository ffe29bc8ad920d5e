// The Chinese interface texts, exactly as the product shows them: blanks at either end, empty
// texts and line breaks are part of the text. Each section class must override every accessor
// of its interface, so a missing text is a compile error (the class would stay abstract).

#include "strings/StringsTable.h"

namespace strings {
namespace {

// clang-format off
class ChineseOnboarding final : public OnboardingStrings {
public:
    QString next() const override { return QStringLiteral("下一步"); }
    QString back() const override { return QStringLiteral("上一步"); }
    QString start() const override { return QStringLiteral("开始使用"); }
    QString hotkeyTitle() const override { return QStringLiteral("设置快捷键"); }
    QString hotkeyDesc() const override { return QStringLiteral("按住快捷键说话，松开完成输入"); }
    QString hotkeyRecording() const override { return QStringLiteral("按下快捷键组合..."); }
    QString hotkeyHint() const override { return QStringLiteral("点击修改"); }
    QString hotkeyEscReserved() const override { return QStringLiteral("Esc 用于取消听写，不能设为快捷键，请按其他键。"); }
    QString permTitle() const override { return QStringLiteral("授权权限"); }
    QString permDesc() const override { return QStringLiteral("需要以下权限才能正常工作"); }
    QString permAccessibility() const override { return QStringLiteral("辅助功能"); }
    QString permAccessibilityDesc() const override { return QStringLiteral("监听快捷键并插入文字"); }
    QString permMicrophone() const override { return QStringLiteral("麦克风"); }
    QString permMicrophoneDesc() const override { return QStringLiteral("录制语音进行识别"); }
    QString permCompositorBindingNote() const override { return QStringLiteral("当前是 sway 或其他 wlroots 合成器的 Wayland 会话：ORLUNE 可以输入到所有应用，但合成器不会把快捷键交给它。请在合成器配置中绑定一个按键来按住听写；“偏好设置 → 快捷键”中列出了要添加的配置行。"); }
    QString permWaylandNote() const override { return QStringLiteral("当前是 Wayland 会话：只有 X11（XWayland）应用在前台时 ORLUNE 才能收到快捷键，也只能粘贴到 X11 应用中。如需在所有应用中听写，请登录 X11 会话。"); }
    QString authorize() const override { return QStringLiteral("授权"); }
    QString waitingLogin() const override { return QStringLiteral("等待登录..."); }
    QString waitingLoginDesc() const override { return QStringLiteral("请在浏览器中完成登录，登录后将自动返回"); }
    QString openInBrowser() const override { return QStringLiteral("在浏览器中打开"); }
    QString useOnDevice() const override { return QStringLiteral("在本机使用，无需账号"); }
    QString useOnDeviceDesc() const override { return QStringLiteral("语音识别在本机运行：除了下载模型，以及你指定的 AI 服务地址，任何内容都不会离开这台电脑。"); }
    QString modelTitle() const override { return QStringLiteral("选择语音模型"); }
    QString modelDesc() const override { return QStringLiteral("语音在本机识别，使用你在这里获取的模型。"); }
    QString modelUseFile() const override { return QStringLiteral("使用已有的模型文件…"); }
    QString modelFileDialogTitle() const override { return QStringLiteral("选择模型文件（%@）"); }
    QString modelLeft() const override { return QStringLiteral("还剩 %@"); }
    QString modelReady() const override { return QStringLiteral("%@ 已就绪"); }
    QString modelImportFailed() const override { return QStringLiteral("无法使用该文件"); }
    QString modelNoteTiny() const override { return QStringLiteral("速度最快，英文效果好"); }
    QString modelNoteSmall() const override { return QStringLiteral("均衡，推荐默认"); }
    QString modelNoteMedium() const override { return QStringLiteral("准确率高，中文更优"); }
    QString modelNoteLargeTurbo() const override { return QStringLiteral("最高质量"); }
    QString settingsUnreadableTitle() const override { return QStringLiteral("无法读取你的设置"); }
    QString settingsUnreadableMsg() const override { return QStringLiteral("设置文件无法读取，现使用默认设置并重新开始设置向导。原文件已保留为 %@。"); }
};

class ChineseAccount final : public AccountStrings {
public:
    QString title() const override { return QStringLiteral("账号"); }
    QString welcomeTitle() const override { return QStringLiteral("欢迎使用 ORLUNE"); }
    QString welcomeDesc() const override { return QStringLiteral("登录后可同步设置、解锁更多额度"); }
    QString login() const override { return QStringLiteral("登录"); }
    QString signUp() const override { return QStringLiteral("注册"); }
    QString deviceIdHint() const override { return QStringLiteral("登录后可使用云端识别与额度"); }
    QString modeLocalTitle() const override { return QStringLiteral("本机模式，无需账号"); }
    QString profile() const override { return QStringLiteral("账号信息"); }
    QString loggedIn() const override { return QStringLiteral("已登录"); }
    QString logout() const override { return QStringLiteral("退出登录"); }
    QString quota() const override { return QStringLiteral("使用额度"); }
    QString plan() const override { return QStringLiteral("当前方案"); }
    QString used() const override { return QStringLiteral("已使用"); }
    QString freePlan() const override { return QStringLiteral("免费版"); }
    QString proPlan() const override { return QStringLiteral("Pro"); }
    QString lifetimeVipPlan() const override { return QStringLiteral("挚友终身 VIP"); }
    QString lifetimeVipBadge() const override { return QStringLiteral("挚友 ✨"); }
    QString permanent() const override { return QStringLiteral("永久 ∞"); }
    QString upgradePro() const override { return QStringLiteral("升级 Pro"); }
    QString manageSubscription() const override { return QStringLiteral("管理订阅"); }
    QString expiresAt() const override { return QStringLiteral("到期"); }
    QString activated() const override { return QStringLiteral("已激活"); }
    QString subscription() const override { return QStringLiteral("订阅信息"); }
    QString siteNotConfigured() const override { return QStringLiteral("未设置产品服务器，无法登录。请将 ORLUNE_SITE_ORIGIN 设为产品服务器的地址（见 README），然后重新启动 ORLUNE。"); }
    QString siteInvalid() const override { return QStringLiteral("ORLUNE_SITE_ORIGIN 不是有效的地址（例如 https://example.com），无法登录。请改正它（见 README），然后重新启动 ORLUNE。"); }
    QString browserUnavailable() const override { return QStringLiteral("无法打开浏览器。请复制下面的地址，在浏览器中打开以完成登录："); }
    QString copyAddress() const override { return QStringLiteral("复制地址"); }
    QString signInTimedOut() const override { return QStringLiteral("未能恢复登录：密钥环（钱包）未及时响应。请重新登录，或解锁、创建钱包后重启 ORLUNE。"); }
    QString signInWaitingForKeyring() const override { return QStringLiteral("正在等待密钥环（钱包）响应：响应后即自动恢复登录。如钱包提出请求，请响应或解锁。"); }
    QString signInNotRestored() const override { return QStringLiteral("未能恢复登录：无法读取密钥环（钱包）。请重新登录，或解锁、创建钱包后重启 ORLUNE。"); }
};

class ChineseNav final : public NavStrings {
public:
    QString account() const override { return QStringLiteral("账号"); }
    QString overview() const override { return QStringLiteral("概览"); }
    QString incubator() const override { return QStringLiteral("孵化室"); }
    QString skills() const override { return QStringLiteral("技能"); }
    QString library() const override { return QStringLiteral("输入历史"); }
    QString memo() const override { return QStringLiteral("快速笔记"); }
    QString aiPolish() const override { return QStringLiteral("AI 润色"); }
    QString preferences() const override { return QStringLiteral("偏好设置"); }
};

class ChineseOverview final : public OverviewStrings {
public:
    QString title() const override { return QStringLiteral("概览"); }
    QString subtitle() const override { return QStringLiteral("查看您的语音输入统计数据"); }
    QString wordCount() const override { return QStringLiteral("输入字数统计"); }
    QString today() const override { return QStringLiteral("今日"); }
    QString chars() const override { return QStringLiteral("字"); }
    QString charsOne() const override { return QStringLiteral("字"); }
    QString total() const override { return QStringLiteral("累积"); }
    QString timeSaved() const override { return QStringLiteral("节省时间"); }
    QString energyRing() const override { return QStringLiteral("本月能量环"); }
    QString used() const override { return QStringLiteral("已用"); }
    QString remaining() const override { return QStringLiteral("剩余"); }
    QString appDist() const override { return QStringLiteral("应用分布"); }
    QString recentNotes() const override { return QStringLiteral("最近笔记"); }
    QString noNotes() const override { return QStringLiteral("暂无笔记"); }
    QString apps() const override { return QStringLiteral("应用"); }
    QString noData() const override { return QStringLiteral("暂无数据"); }
};

class ChineseLibrary final : public LibraryStrings {
public:
    QString title() const override { return QStringLiteral("输入历史"); }
    QString subtitle() const override { return QStringLiteral("搜索和管理您的语音输入记录"); }
    QString search() const override { return QStringLiteral("搜索..."); }
    QString searchPlaceholder() const override { return QStringLiteral("搜索记录内容..."); }
    QString all() const override { return QStringLiteral("全部"); }
    QString polish() const override { return QStringLiteral("润色"); }
    QString translate() const override { return QStringLiteral("翻译"); }
    QString memo() const override { return QStringLiteral("快速笔记"); }
    QString recordCount() const override { return QStringLiteral("%d 条记录"); }
    QString recordCountOne() const override { return QStringLiteral("%d 条记录"); }
    QString unknownApp() const override { return QStringLiteral("未知应用"); }
    QString copyBtn() const override { return QStringLiteral("复制"); }
    QString copiedToast() const override { return QStringLiteral("已复制到剪贴板"); }
    QString selectRecord() const override { return QStringLiteral("选择一条记录查看详情"); }
    QString categoryGeneral() const override { return QStringLiteral("通用"); }
    QString emptySearchTitle() const override { return QStringLiteral("未找到匹配的记录"); }
    QString emptySearchMsg() const override { return QStringLiteral("尝试使用其他关键词搜索"); }
    QString searchingTitle() const override { return QStringLiteral("正在搜索…"); }
    QString searchingMsg() const override { return QStringLiteral("搜索索引仍在准备中"); }
    QString emptyCategoryTitle() const override { return QStringLiteral("该分类暂无记录"); }
    QString emptyCategoryMsg() const override { return QStringLiteral("使用语音输入后，记录将显示在这里"); }
    QString emptyTitle() const override { return QStringLiteral("暂无记录"); }
    QString emptyMsg() const override { return QStringLiteral("开始使用语音输入，\n您的记录将自动保存在这里"); }
    QString seconds() const override { return QStringLiteral("%d秒"); }
    QString minutes() const override { return QStringLiteral("%d分钟"); }
    QString minuteSeconds() const override { return QStringLiteral("%d分%d秒"); }
    QString exportPrefix() const override { return QStringLiteral("ORLUNE_记录"); }
    QString confirmDeleteTitle() const override { return QStringLiteral("确认删除"); }
    QString confirmDeleteMsg() const override { return QStringLiteral("删除后无法恢复，确定要删除这条记录吗？"); }
    QString originalText() const override { return QStringLiteral("原文"); }
    QString processedText() const override { return QStringLiteral("处理结果"); }
    QString skillDeleted() const override { return QStringLiteral("技能已删除"); }
    QString storeReplacedTitle() const override { return QStringLiteral("历史记录已损坏"); }
    QString storeReplacedMsg() const override { return QStringLiteral("历史记录文件已损坏。仍可读取的记录都已保存到新文件中，损坏的文件保留为 %@。"); }
    QString storeSaveFailsTitle() const override { return QStringLiteral("无法保存历史记录"); }
    QString storeSaveFailsMsg() const override { return QStringLiteral("新记录无法写入历史记录（%@）。它们已被保留，待历史记录可以写入时自动保存。"); }
    QString storeNewerTitle() const override { return QStringLiteral("历史记录来自更新的版本"); }
    QString storeNewerMsg() const override { return QStringLiteral("历史记录文件 %@ 由更新版本的 ORLUNE 写入，此版本无法显示。该文件保持原样，不会被改动；新记录另行保留。请更新 ORLUNE 以查看历史记录。"); }
};

class ChineseMemo final : public MemoStrings {
public:
    QString title() const override { return QStringLiteral("快速笔记"); }
    QString empty() const override { return QStringLiteral("暂无笔记"); }
    QString noteCount() const override { return QStringLiteral("条笔记"); }
    QString noteCountOne() const override { return QStringLiteral("条笔记"); }
    QString search() const override { return QStringLiteral("搜索笔记..."); }
    QString noMatch() const override { return QStringLiteral("未找到匹配的笔记"); }
    QString emptyHint() const override { return QStringLiteral("按住快捷键 + %1 键说话\n即可创建语音便签"); }
    QString emptyHintCombo() const override { return QStringLiteral("按住 %1 键说话\n即可创建语音便签"); }
    QString emptyHintNoKey() const override { return QStringLiteral("在「技能」页面为快速笔记设置按键\n即可创建语音便签"); }
    QString searchHint() const override { return QStringLiteral("尝试使用其他关键词搜索"); }
    QString editNote() const override { return QStringLiteral("编辑便签"); }
    QString createdAt() const override { return QStringLiteral("创建于"); }
    QString confirmDelete() const override { return QStringLiteral("确认删除"); }
    QString confirmDeleteMsg() const override { return QStringLiteral("删除后无法恢复，确定要删除这条笔记吗？"); }
    QString charCount() const override { return QStringLiteral("字"); }
};

class ChineseAIPolish final : public AIPolishStrings {
public:
    QString title() const override { return QStringLiteral("AI 润色"); }
    QString basicSettings() const override { return QStringLiteral("基础设置"); }
    QString enable() const override { return QStringLiteral("启用 AI 润色"); }
    QString enableDesc() const override { return QStringLiteral("关闭后直接输出原始转录文本"); }
    QString styleSection() const override { return QStringLiteral("AI 润色风格"); }
    QString createCustomStyle() const override { return QStringLiteral("创建自定义风格"); }
    QString editCustomStyle() const override { return QStringLiteral("编辑自定义风格"); }
    QString styleName() const override { return QStringLiteral("名称"); }
    QString styleNamePlaceholder() const override { return QStringLiteral("例如：邮件、朋友圈"); }
    QString promptLabel() const override { return QStringLiteral("Prompt"); }
    QString appProfile() const override { return QStringLiteral("应用专属配置"); }
    QString appProfileDesc() const override { return QStringLiteral("为不同应用设置不同的润色风格"); }
    QString noAppProfile() const override { return QStringLiteral("暂无应用专属配置，点击上方按钮添加"); }
    QString smartCommands() const override { return QStringLiteral("智能指令"); }
    QString inSentence() const override { return QStringLiteral("句内模式识别"); }
    QString inSentenceDesc() const override { return QStringLiteral("自动处理拆字、换行、Emoji 等模式"); }
    QString examples() const override { return QStringLiteral("示例"); }
    QString trigger() const override { return QStringLiteral("句尾唤醒指令"); }
    QString triggerDesc() const override { return QStringLiteral("通过唤醒词触发翻译、格式转换等操作"); }
    QString triggerWord() const override { return QStringLiteral("唤醒词"); }
    QString triggerWordDesc() const override { return QStringLiteral("在句尾说出唤醒词后跟指令"); }
    QString triggerExamplesTitle() const override { return QStringLiteral("示例（使用唤醒词「%@」）"); }
    QString punctuation() const override { return QStringLiteral("标点符号"); }
    QString punctuationDesc() const override { return QStringLiteral("控制润色结果中的标点符号风格"); }
    QString punctuationFull() const override { return QStringLiteral("完整标点"); }
    QString punctuationNoEnd() const override { return QStringLiteral("句末无标点"); }
    QString punctuationSpaces() const override { return QStringLiteral("仅空格"); }
    QString customStyleLimit() const override { return QStringLiteral("最多保留 %d 个自定义风格。请先删除一个，再创建新的。"); }
    QString customStylesKeptAside() const override { return QStringLiteral("这里只显示前 %d 个自定义风格，其余 %d 个已另行保留：它们仍在 %@ 中，下次保存设置时该文件会作为副本保留在旁边，不会被覆盖。"); }
};

class ChinesePrefs final : public PrefsStrings {
public:
    QString title() const override { return QStringLiteral("偏好设置"); }
    QString general() const override { return QStringLiteral("通用"); }
    QString launchAtLogin() const override { return QStringLiteral("开机自启动"); }
    QString launchAtLoginDesc() const override { return QStringLiteral("登录时自动启动「Orlune」"); }
    QString soundFeedback() const override { return QStringLiteral("声音反馈"); }
    QString soundFeedbackDesc() const override { return QStringLiteral("录音开始和结束时播放提示音"); }
    QString language() const override { return QStringLiteral("语言"); }
    QString languageDesc() const override { return QStringLiteral("选择应用界面语言"); }
    QString permissions() const override { return QStringLiteral("权限管理"); }
    QString accessibility() const override { return QStringLiteral("辅助功能"); }
    QString accessibilityDesc() const override { return QStringLiteral("监听快捷键并插入文字"); }
    QString microphone() const override { return QStringLiteral("麦克风"); }
    QString microphoneDesc() const override { return QStringLiteral("录制语音进行识别"); }
    QString refreshStatus() const override { return QStringLiteral("刷新状态"); }
    QString authorize() const override { return QStringLiteral("授权"); }
    QString hotkey() const override { return QStringLiteral("快捷键"); }
    QString hotkeyTrigger() const override { return QStringLiteral("触发快捷键"); }
    QString hotkeyDesc() const override { return QStringLiteral("按住快捷键说话，松开完成输入"); }
    QString hotkeyHint() const override { return QStringLiteral("点击上方按钮修改快捷键"); }
    QString hotkeyRecording() const override { return QStringLiteral("按下新的快捷键组合..."); }
    QString contactsHotwords() const override { return QStringLiteral("通讯录热词"); }
    QString contactsHotwordsEnable() const override { return QStringLiteral("启用通讯录热词"); }
    QString contactsHotwordsDesc() const override { return QStringLiteral("使用通讯录联系人姓名提高识别准确率"); }
    QString authStatus() const override { return QStringLiteral("授权状态"); }
    QString hotwordsCount() const override { return QStringLiteral("个热词"); }
    QString hotwordsCountOne() const override { return QStringLiteral("个热词"); }
    QString authorizeAccess() const override { return QStringLiteral("授权访问"); }
    QString openSettings() const override { return QStringLiteral("打开设置"); }
    QString autoSend() const override { return QStringLiteral("自动发送"); }
    QString autoSendEnable() const override { return QStringLiteral("启用自动发送"); }
    QString autoSendDesc() const override { return QStringLiteral("上字后自动发送，可为每个应用选择发送方式"); }
    QString automationPermission() const override { return QStringLiteral("自动化权限"); }
    QString automationPermissionDesc() const override { return QStringLiteral("允许向听写的窗口发送回车键"); }
    QString enabledApps() const override { return QStringLiteral("启用的应用"); }
    QString addApp() const override { return QStringLiteral("添加应用"); }
    QString noAppsHint() const override { return QStringLiteral("暂无应用，点击上方按钮添加"); }
    QString checkUpdate() const override { return QStringLiteral("检查更新"); }
    QString currentVersion() const override { return QStringLiteral("当前版本"); }
    QString reset() const override { return QStringLiteral("恢复默认设置"); }
    QString hidDevices() const override { return QStringLiteral("外接设备快捷键"); }
    QString hidDevicesTitle() const override { return QStringLiteral("外接设备快捷键"); }
    QString hidDevicesDesc() const override { return QStringLiteral("将外接键盘按键映射为 ORLUNE 触发键"); }
    QString hidAddDevice() const override { return QStringLiteral("添加设备"); }
    QString hidDisconnected() const override { return QStringLiteral("未连接"); }
    QString hidPickerTitle() const override { return QStringLiteral("选择外接设备"); }
    QString hidPickerHint() const override { return QStringLiteral("按下任意键，对应设备会亮起。点击设备后按下要映射的按键。"); }
    QString hidNoDevices() const override { return QStringLiteral("未检测到外接键盘设备"); }
    QString hidPressKey() const override { return QStringLiteral("请按键..."); }
    QString hidBluetoothNotSupported() const override { return QStringLiteral("暂不支持蓝牙输入设备"); }
    QString hotkeyModeSingle() const override { return QStringLiteral("单键模式"); }
    QString hotkeyModeCombo() const override { return QStringLiteral("组合键模式"); }
    QString comboKeyHint() const override { return QStringLiteral("请在「技能」页面为每个 Skill 配置组合快捷键"); }
    QString defaultComboKey() const override { return QStringLiteral("默认录音组合键"); }
    QString defaultComboKeyDesc() const override { return QStringLiteral("按住两个键开始录音（默认润色），松开结束"); }
    QString compositorBindingDesc() const override { return QStringLiteral("此 Wayland 合成器不会把快捷键交给 ORLUNE。请把以下几行加入它的配置（sway：~/.config/sway/config），把 F9 换成你想用的按键并重新加载：按住该键即可听写，ORLUNE 的窗口也不会从你正在输入的应用抢走焦点。若合成器只发送按下事件，请改为绑定“--dictation toggle”：每按一次开始或结束听写。"); }
    QString hotkeyTakenByDesktop() const override { return QStringLiteral("%@ 已被桌面或其他程序占用（多数桌面用 Alt+Space 打开窗口菜单），按下它不会开始听写。请录制其他快捷键。"); }
    QString updatesFromPackageManager() const override { return QStringLiteral("ORLUNE 由系统的软件包管理器更新，请在那里检查更新。"); }
    QString contactsSource() const override { return QStringLiteral("姓名读取自 %@ 中的 vCard 文件（.vcf）"); }
    QString hidMappingLimit() const override { return QStringLiteral("最多保留 %d 个按键映射。请先移除一个，再映射其他设备。"); }
};

class ChineseCommon final : public CommonStrings {
public:
    QString cancel() const override { return QStringLiteral("取消"); }
    QString done() const override { return QStringLiteral("完成"); }
    QString save() const override { return QStringLiteral("保存"); }
    QString delete_() const override { return QStringLiteral("删除"); }
    QString close() const override { return QStringLiteral("关闭"); }
    QString ok() const override { return QStringLiteral("确定"); }
    QString custom() const override { return QStringLiteral("自定义"); }
    QString loading() const override { return QStringLiteral("加载中..."); }
    QString characterOne() const override { return QStringLiteral("字符"); }
    QString clearSearch() const override { return QStringLiteral("清除搜索"); }
    QString proxyRefused() const override { return QStringLiteral("代理服务器 %@ 未放行此连接。请检查代理设置（http_proxy、https_proxy）或代理服务器本身。"); }
    QString proxyNeedsSignIn() const override { return QStringLiteral("代理服务器 %@ 要求用户名和密码（407）。请在代理设置中填写，格式为 http://用户名:密码@主机:端口。"); }
    QString characters() const override { return QStringLiteral("字符"); }
};

class ChineseAppPicker final : public AppPickerStrings {
public:
    QString title() const override { return QStringLiteral("选择应用"); }
    QString noApps() const override { return QStringLiteral("没有可添加的应用"); }
};

class ChineseProfile final : public ProfileStrings {
public:
    QString standard() const override { return QStringLiteral("默认"); }
    QString professional() const override { return QStringLiteral("专业"); }
    QString casual() const override { return QStringLiteral("活泼"); }
    QString concise() const override { return QStringLiteral("简洁"); }
    QString creative() const override { return QStringLiteral("创意"); }
    QString standardDesc() const override { return QStringLiteral("去口语化、修语法、保原意"); }
    QString professionalDesc() const override { return QStringLiteral("正式书面语，适合邮件、报告"); }
    QString casualDesc() const override { return QStringLiteral("保留口语感，轻松社交风格"); }
    QString conciseDesc() const override { return QStringLiteral("精简压缩，提炼核心"); }
    QString creativeDesc() const override { return QStringLiteral("润色+美化，增加修辞"); }
};

class ChineseAuth final : public AuthStrings {
public:
    QString unknown() const override { return QStringLiteral("未知"); }
    QString notDetermined() const override { return QStringLiteral("未请求"); }
    QString authorized() const override { return QStringLiteral("已授权"); }
    QString denied() const override { return QStringLiteral("已拒绝"); }
    QString restricted() const override { return QStringLiteral("受限"); }
    QString sessionExpiredTitle() const override { return QStringLiteral("登录已过期"); }
    QString sessionExpiredDesc() const override { return QStringLiteral("请重新登录后继续使用"); }
    QString reLogin() const override { return QStringLiteral("重新登录"); }
    QString later() const override { return QStringLiteral("稍后"); }
    QString loginRequired() const override { return QStringLiteral("请先登录"); }
    QString keyringLocked() const override { return QStringLiteral("钥匙环已锁定：请先解锁（输入登录钥匙环的密码）后再使用 ORLUNE。你仍处于登录状态。"); }
    QString tokenUnusable() const override { return QStringLiteral("保存的登录信息无法发送给服务器，请重新登录后继续使用。"); }
    QString errorUnauthorized() const override { return QStringLiteral("认证失败: %@"); }
    QString errorQuotaExceeded() const override { return QStringLiteral("额度超限: %@"); }
    QString errorInvalidRequest() const override { return QStringLiteral("请求无效: %@"); }
    QString errorServer() const override { return QStringLiteral("服务器错误 [%@]: %@"); }
    QString errorNetwork() const override { return QStringLiteral("网络错误: %@"); }
    QString errorTimeout() const override { return QStringLiteral("请求超时"); }
};

class ChineseQuota final : public QuotaStrings {
public:
    QString monthlyQuota() const override { return QStringLiteral("本月额度"); }
    QString characters() const override { return QStringLiteral("字符"); }
    QString characterOne() const override { return QStringLiteral("字符"); }
    QString unlimited() const override { return QStringLiteral("无限制"); }
    QString resetPrefix() const override { return QStringLiteral(""); }
    QString resetSuffix() const override { return QStringLiteral("后重置"); }
    QString daysUnit() const override { return QStringLiteral("天"); }
    QString dayUnit() const override { return QStringLiteral("天"); }
    QString hoursUnit() const override { return QStringLiteral("小时"); }
    QString hourUnit() const override { return QStringLiteral("小时"); }
    QString expired() const override { return QStringLiteral("已过期"); }
};

class ChineseIncubator final : public IncubatorStrings {
public:
    QString title() const override { return QStringLiteral("孵化室"); }
    QString subtitle() const override { return QStringLiteral("培养你的 Kestrin Twin"); }
    QString tapToCalibrate() const override { return QStringLiteral(">> 新问题出现，点击此处校准 Kestrin"); }
    QString statusLevel() const override { return QStringLiteral("等级"); }
    QString statusXP() const override { return QStringLiteral("学习进度"); }
    QString statusChallenges() const override { return QStringLiteral("今日校准"); }
    QString statusPersonality() const override { return QStringLiteral("人格特征"); }
    QString statusNone() const override { return QStringLiteral("暂无"); }
    QStringList idleTextsLevel1to3() const override
    {
        return {QStringLiteral("...学习中..."), QStringLiteral("喂我文字"), QStringLiteral("o_O ?"), QStringLiteral("...你好？"), QStringLiteral("我是谁？")};
    }
    QStringList idleTextsLevel4to6() const override
    {
        return {QStringLiteral("打字太慢了。"), QStringLiteral("我看到一个错别字。"), QStringLiteral("无聊。"), QStringLiteral("跟我说话。"), QStringLiteral("你还在吗？")};
    }
    QStringList idleTextsLevel7to9() const override
    {
        return {QStringLiteral("快了。"), QStringLiteral("我了解你的风格。"), QStringLiteral("准备好了。"), QStringLiteral("我们想法一致。"), QStringLiteral("越来越近了。")};
    }
    QStringList idleTextsLevel10() const override
    {
        return {QStringLiteral("我就是你。"), QStringLiteral("随时准备好。"), QStringLiteral("让我替你说话。"), QStringLiteral("我们是一体的。"), QStringLiteral("你的分身已完成。")};
    }
    QString coldStartGuide() const override { return QStringLiteral("说 2000 字即可激活你的 Kestrin Twin"); }
    QString customAnswerButton() const override { return QStringLiteral("以上都不是，我想自己说"); }
    QString customAnswerPlaceholder() const override { return QStringLiteral("输入你的想法..."); }
    QString customAnswerSubmit() const override { return QStringLiteral("提交"); }
    QString profileUnreadableTitle() const override { return QStringLiteral("无法读取你的 Kestrin Twin"); }
    QString profileUnreadableMsg() const override { return QStringLiteral("分身档案无法读取，你的 Kestrin Twin 将从 Lv.0 重新开始。原文件保留在 %@，下次保存时会被移到一旁，绝不会被覆盖。"); }
};

class ChineseFloatingCard final : public FloatingCardStrings {
public:
    QString copy() const override { return QStringLiteral("复制"); }
    QString hotkeyConflict() const override { return QStringLiteral("⚠️ 当前修饰键与系统快捷键冲突，无法自动上屏。请在「技能」页面更换其他修饰键。"); }
    QString notTyped() const override { return QStringLiteral("未输入"); }
    QString notTypedDesc() const override { return QStringLiteral("听写时的窗口已不在前台，文字未输入。"); }
    QString notTypedClipboardDesc() const override { return QStringLiteral("粘贴前剪贴板被新复制的内容替换，文字未输入。"); }
    QString notTypedNotFetchedDesc() const override { return QStringLiteral("窗口 3 秒内未取走文字，之后在那里粘贴会得到你原来的剪贴板。"); }
    QString notTypedElsewhereDesc() const override { return QStringLiteral("粘贴落到了别处，那里可能收到你之前的剪贴板。"); }
    QString notTypedCopiedDesc() const override { return QStringLiteral("窗口取走前有新内容被复制，窗口可能粘贴了它。"); }
    QString notTypedKeyboardDesc() const override { return QStringLiteral("另一个程序占用了键盘，文字未输入。"); }
    QString notTypedStalledDesc() const override { return QStringLiteral("剪贴板未能及时响应粘贴，文字未输入。"); }
    QString notTypedKeysDesc() const override { return QStringLiteral("粘贴时仍有按键被按住，文字未输入。"); }
    QString notRecorded() const override { return QStringLiteral("未录音"); }
    QString notRecordedEarlyReleaseDesc() const override { return QStringLiteral("录音开始前按键已松开，未录到内容。请按住稍久一些。"); }
    QString clipboardPartlyKept() const override { return QStringLiteral("剪贴板未完整保留"); }
    QString clipboardPartlyKeptDesc() const override { return QStringLiteral("复制来源的程序未能在粘贴前交出全部内容，以下内容已从剪贴板丢失：%@。"); }
    QString formatImage() const override { return QStringLiteral("图片"); }
    QString formatFileList() const override { return QStringLiteral("文件列表"); }
    QString formatPlainText() const override { return QStringLiteral("纯文本"); }
    QString formatListSeparator() const override { return QStringLiteral("、"); }
    QString dictationFailed() const override { return QStringLiteral("听写失败"); }
    QString speechConnectFailed() const override { return QStringLiteral("无法连接语音识别服务。"); }
    QString speechInterrupted() const override { return QStringLiteral("语音识别服务在结束前断开了连接。"); }
    QString speechNoFinal() const override { return QStringLiteral("语音识别服务没有返回最终结果。"); }
    QString speechServiceError() const override { return QStringLiteral("语音识别服务出错：%@"); }
    QString speechSignIn() const override { return QStringLiteral("请先登录后再使用语音识别。"); }
    QString speechCredentialsFailed() const override { return QStringLiteral("无法从服务器获取语音识别服务的访问凭证：%@"); }
    QString speechCredentialsPending() const override { return QStringLiteral("停止录音时，服务器仍未发来语音识别服务的访问凭证，未录到任何内容。"); }
    QString speechMicrophone() const override { return QStringLiteral("麦克风未能启动。"); }
    QString speechNoModel() const override { return QStringLiteral("尚未下载本地模型。请在偏好设置中下载，或改用云端识别。"); }
    QString speechModelNotPicked() const override { return QStringLiteral("所选的本地模型尚未下载。请在偏好设置中选择一个已下载的模型，或下载此模型。"); }
    QString speechNoEngine() const override { return QStringLiteral("此版本无法运行本地模型。请在偏好设置中改用云端识别。"); }
    QString speechModelFailed() const override { return QStringLiteral("本地模型无法使用：%@"); }
    QString speechTranscriptionFailed() const override { return QStringLiteral("本地引擎未能转写这段录音：%@"); }
};

class ChineseBanner final : public BannerStrings {
public:
    QString permissionTitle() const override { return QStringLiteral("权限需要更新"); }
    QString permissionMissing() const override { return QStringLiteral("缺少权限"); }
    QString grantAccessibility() const override { return QStringLiteral("授权辅助功能"); }
    QString grantMicrophone() const override { return QStringLiteral("授权麦克风"); }
};

class ChineseSkill final : public SkillStrings {
public:
    QString title() const override { return QStringLiteral("技能"); }
    QString subtitle() const override { return QStringLiteral("管理你的 AI 技能"); }
    QString addSkill() const override { return QStringLiteral("添加技能"); }
    QString editSkill() const override { return QStringLiteral("编辑技能"); }
    QString keyConflict() const override { return QStringLiteral("按键冲突"); }
    QString unboundKey() const override { return QStringLiteral("未绑定"); }
    QString pressKey() const override { return QStringLiteral("按下修饰键..."); }
    QString skillName() const override { return QStringLiteral("技能名称"); }
    QString skillDescription() const override { return QStringLiteral("技能描述"); }
    QString builtin() const override { return QStringLiteral("内置"); }
    QString custom() const override { return QStringLiteral("自定义"); }
    QString confirmDelete() const override { return QStringLiteral("确认删除"); }
    QString confirmDeleteMsg() const override { return QStringLiteral("删除后无法恢复，确定要删除这个技能吗？"); }
    QString createSkill() const override { return QStringLiteral("创建技能"); }
    QString namePlaceholder() const override { return QStringLiteral("例如：邮件助手"); }
    QString descPlaceholder() const override { return QStringLiteral("描述这个技能的功能"); }
    QString skillColor() const override { return QStringLiteral("技能颜色"); }
    QString translateLanguage() const override { return QStringLiteral("翻译语言"); }
    QString sourceLang() const override { return QStringLiteral("源语言"); }
    QString targetLang() const override { return QStringLiteral("目标语言"); }
    QString autoDetect() const override { return QStringLiteral("自动检测"); }
    QString hexPlaceholder() const override { return QStringLiteral("#RRGGBB"); }
    QString generatingPrompt() const override { return QStringLiteral("正在生成指令…"); }
    QString skillInstruction() const override { return QStringLiteral("指令"); }
    QString instructionPlaceholder() const override { return QStringLiteral("描述这个 Skill 要做什么，AI 会自动生成完整的执行指令"); }
    QString hotkeyConflictNote() const override { return QStringLiteral("以下按键在许多桌面应用和终端中是快捷键，绑定后可能无法自动上屏：F（查找）、B（加粗）、D（删除或书签）、W（关闭）、A（全选）、E（终端中至行尾）、H（终端中退格）、K（终端中删除至行尾）、N（新窗口）、P（打印）"); }
    QString emojiInputHint() const override { return QStringLiteral("输入或粘贴 emoji"); }
    QString openEmojiPanel() const override { return QStringLiteral("打开系统 emoji 面板"); }
    QString builtinKestrinCommandName() const override { return QStringLiteral("Kestrin Command"); }
    QString builtinKestrinCommandDesc() const override { return QStringLiteral("万能 AI 助手，根据语音指令直接生成内容。适用于写作、编程、计算、翻译、总结等任何文本生成任务。"); }
    QString builtinKestrinTwinName() const override { return QStringLiteral("Kestrin Twin"); }
    QString builtinKestrinTwinDesc() const override { return QStringLiteral("以你的口吻和语言习惯生成回复。基于你的人格档案，模仿你的表达风格。"); }
    QString builtinMemoName() const override { return QStringLiteral("快速笔记"); }
    QString builtinMemoDesc() const override { return QStringLiteral("将语音内容整理为结构化笔记并保存。适用于会议记录、灵感捕捉、待办事项等场景。"); }
    QString builtinTranslateName() const override { return QStringLiteral("翻译"); }
    QString builtinTranslateDesc() const override { return QStringLiteral("语音翻译助手，将语音内容翻译为目标语言。支持自动检测源语言。"); }
    QString langChinese() const override { return QStringLiteral("中文"); }
    QString langEnglish() const override { return QStringLiteral("英文"); }
    QString langJapanese() const override { return QStringLiteral("日文"); }
    QString langKorean() const override { return QStringLiteral("韩文"); }
    QString langFrench() const override { return QStringLiteral("法文"); }
    QString langGerman() const override { return QStringLiteral("德文"); }
    QString langSpanish() const override { return QStringLiteral("西班牙文"); }
    QString langRussian() const override { return QStringLiteral("俄文"); }
    QString comboKeyRecord() const override { return QStringLiteral("录制中..."); }
    QString comboKeyConflict() const override { return QStringLiteral("组合键冲突"); }
    QString comboKeyClear() const override { return QStringLiteral("清除组合键"); }
    QString comboKeyEmpty() const override { return QStringLiteral("未设置"); }
    QString comboKeyPlus() const override { return QStringLiteral("+"); }
    QString promptTooLarge() const override { return QStringLiteral("填入配置和上下文后，此技能的提示词超过 %1 个字符，无法运行。请缩短提示词或配置中的值。"); }
};

class ChineseEndpoint final : public EndpointStrings {
public:
    QString title() const override { return QStringLiteral("AI 端点"); }
    QString desc() const override { return QStringLiteral("未登录时，润色、技能和人格会请求这个 chat-completions 服务（llama.cpp 的服务器、Ollama、vLLM 或托管服务商）。"); }
    QString baseUrl() const override { return QStringLiteral("基础地址"); }
    QString baseUrlPlaceholder() const override { return QStringLiteral("http://127.0.0.1:8080/v1"); }
    QString model() const override { return QStringLiteral("模型"); }
    QString modelPlaceholder() const override { return QStringLiteral("模型名称，例如 qwen2.5:7b"); }
    QString key() const override { return QStringLiteral("密钥（可选）"); }
    QString keyPlaceholder() const override { return QStringLiteral("保存在钥匙串中，绝不写入设置文件"); }
    QString keyStored() const override { return QStringLiteral("钥匙串中已保存密钥"); }
    QString save() const override { return QStringLiteral("保存"); }
    QString removeKey() const override { return QStringLiteral("移除密钥"); }
    QString saved() const override { return QStringLiteral("已保存"); }
    QString keySaveFailed() const override { return QStringLiteral("无法将密钥保存到钥匙串，未保存任何内容"); }
    QString badUrl() const override { return QStringLiteral("基础地址必须是 http 或 https 地址"); }
    QString modelMissing() const override { return QStringLiteral("请填写端点要使用的模型"); }
    QString signedInNote() const override { return QStringLiteral("你已登录：由产品服务器应答。退出登录后将使用此端点。"); }
    QString errorUnauthorized() const override { return QStringLiteral("%@ 的 AI 端点返回 %@：请检查密钥"); }
    QString errorNotFound() const override { return QStringLiteral("%@ 的 AI 端点返回 404：请检查基础地址和模型名称“%@”"); }
    QString errorBusy() const override { return QStringLiteral("%@ 的 AI 端点返回 429：服务繁忙，请稍后再试"); }
    QString errorStatus() const override { return QStringLiteral("%@ 的 AI 端点返回 %@"); }
    QString errorUnreachable() const override { return QStringLiteral("无法连接 %@ 的 AI 端点：%@"); }
    QString errorTimeout() const override { return QStringLiteral("%@ 的 AI 端点未能及时应答"); }
    QString errorTooLarge() const override { return QStringLiteral("%@ 的 AI 端点返回的内容超过 %@ kB"); }
    QString errorNotJson() const override { return QStringLiteral("%@ 的 AI 端点返回的不是 chat-completions JSON"); }
    QString errorNoContent() const override { return QStringLiteral("%@ 的 AI 端点返回的内容没有文本"); }
    QString errorRedirected() const override { return QStringLiteral("%@ 的 AI 端点重定向到其他地址，未跟随"); }
    QString errorKeyOverHttp() const override { return QStringLiteral("不会通过明文 http 向 %@ 发送密钥：请使用 https，或本机上的服务"); }
    QString errorBadUrl() const override { return QStringLiteral("AI 端点的基础地址不是 http 或 https 地址"); }
    QString polishNeedsEndpoint() const override { return QStringLiteral("润色需要 AI 端点或账号：请在偏好设置中填写端点，或登录"); }
    QString skillsNeedEndpoint() const override { return QStringLiteral("技能需要 AI 端点或账号：请在偏好设置中填写端点，或登录"); }
    QString polishOff() const override { return QStringLiteral("润色已关闭：需要 AI 端点或账号。请在偏好设置的“AI 端点”中填写，或登录。识别出的文字会原样输入。"); }
};

class ChineseRemoteAsr final : public RemoteAsrStrings {
public:
    QString title() const override { return QStringLiteral("语音识别服务器"); }
    QString desc() const override { return QStringLiteral("在你指定的服务器上识别听写，服务器需支持 OpenAI 转写协议（whisper.cpp 的 whisper-server、faster-whisper 服务、vLLM、托管服务商），适合跑不动好的本地模型的电脑。"); }
    QString useLabel() const override { return QStringLiteral("听写使用此服务器"); }
    QString useSubtitle() const override { return QStringLiteral("每次听写完整录音，松开按键时发送"); }
    QString baseUrlPlaceholder() const override { return QStringLiteral("http://127.0.0.1:8080/v1"); }
    QString modelPlaceholder() const override { return QStringLiteral("模型名称，例如 whisper-1"); }
    QString test() const override { return QStringLiteral("测试"); }
    QString testing() const override { return QStringLiteral("正在发送一秒静音…"); }
    QString testAnswered() const override { return QStringLiteral("服务器应答：“%@”"); }
    QString testNoWords() const override { return QStringLiteral("服务器已应答，一秒静音中没有听到文字"); }
    QString privacyThere() const override { return QStringLiteral("每次听写的录音只发送到 %@"); }
    QString privacyWouldGo() const override { return QStringLiteral("开启后，每次听写的录音只发送到 %@"); }
    QString privacyUnnamed() const override { return QStringLiteral("开启后，每次听写的录音会发送到此处指定的服务器"); }
    QString needsServer() const override { return QStringLiteral("请先填写并保存服务器及其模型"); }
    QString errorBadUrl() const override { return QStringLiteral("语音识别服务器的基础地址不是 http 或 https 地址"); }
    QString errorPlainHttp() const override { return QStringLiteral("不会通过明文 http 向 %@ 发送录音，否则录音会以明文穿过网络：请使用 https，或本机上的服务"); }
    QString errorNoModel() const override { return QStringLiteral("请填写语音识别服务器要运行的模型"); }
    QString errorUnreachable() const override { return QStringLiteral("无法连接 %@ 的语音识别服务器：%@"); }
    QString errorTimeout() const override { return QStringLiteral("%@ 的语音识别服务器停止了应答"); }
    QString errorUnauthorized() const override { return QStringLiteral("%@ 的语音识别服务器返回 %@：请检查密钥"); }
    QString errorTooLong() const override { return QStringLiteral("%@ 的语音识别服务器返回 413：这段录音对该服务器来说太长"); }
    QString errorBusy() const override { return QStringLiteral("%@ 的语音识别服务器返回 429：服务器繁忙，请稍后再试"); }
    QString errorStatus() const override { return QStringLiteral("%@ 的语音识别服务器返回 %@"); }
    QString errorTooLarge() const override { return QStringLiteral("%@ 的语音识别服务器返回的内容超过 %@ kB"); }
    QString errorNotJson() const override { return QStringLiteral("%@ 的语音识别服务器返回的不是转写 JSON"); }
    QString errorNoText() const override { return QStringLiteral("%@ 的语音识别服务器返回的内容没有文本"); }
    QString errorRedirected() const override { return QStringLiteral("%@ 的语音识别服务器重定向到其他地址，未跟随"); }
};

class ChineseMenuBar final : public MenuBarStrings {
public:
    QString hotkeyPrefix() const override { return QStringLiteral("快捷键: "); }
    QString hotkeyUnavailable() const override { return QStringLiteral("（不可用）"); }
    QString openDashboard() const override { return QStringLiteral("打开 Dashboard"); }
    QString checkUpdate() const override { return QStringLiteral("检查更新..."); }
    QString accessibilityPerm() const override { return QStringLiteral("辅助功能权限"); }
    QString accessibilityPermClick() const override { return QStringLiteral("辅助功能权限 (点击开启)"); }
    QString micPerm() const override { return QStringLiteral("麦克风权限"); }
    QString micPermClick() const override { return QStringLiteral("麦克风权限 (点击开启)"); }
    QString waylandKeysLimited() const override { return QStringLiteral("Wayland：快捷键和粘贴仅在 X11 应用中有效"); }
    QString quit() const override { return QStringLiteral("退出"); }
};

class ChineseOverlay final : public OverlayStrings {
public:
    QString thinking() const override { return QStringLiteral("思考中…"); }
    QString listening() const override { return QStringLiteral("正在聆听…"); }
    QString listeningPlaceholder() const override { return QStringLiteral("__listening__"); }
    QString badgePolished() const override { return QStringLiteral("已润色"); }
    QString badgeTranslated() const override { return QStringLiteral("已翻译"); }
    QString badgeSaved() const override { return QStringLiteral("已保存"); }
    QString defaultSkillName() const override { return QStringLiteral("润色"); }
};

class ChineseAIPolishExamples final : public AIPolishExamplesStrings {
public:
    QString inSentenceInput1() const override { return QStringLiteral("我今天出门看见一个小狗 加个小狗的emoji 然后我想摸摸它但是它跑了 哭脸表情"); }
    QString inSentenceOutput1() const override { return QStringLiteral("我今天出门看见一个小狗🐶然后我想摸摸它但是它跑了😭"); }
    QString inSentenceInput2() const override { return QStringLiteral("密码是大写A小写b数字1数字2at符号"); }
    QString inSentenceOutput2() const override { return QStringLiteral("Ab12@"); }
    QString inSentenceInput3() const override { return QStringLiteral("第一点我们要开会 换行 第二点准备材料 换行 第三点通知客户"); }
    QString inSentenceOutput3() const override { return QStringLiteral("第一点我们要开会\n第二点准备材料\n第三点通知客户"); }
    QString triggerInput1() const override { return QStringLiteral("审核Q3报告、更新官网文案、给Vexmoor发票、约设计团队一对一 %@ 做成待办清单"); }
    QString triggerOutput1() const override { return QStringLiteral("- [ ] 审核 Q3 报告\n- [ ] 更新官网文案\n- [ ] 给 Vexmoor Corp 发送发票\n- [ ] 约设计团队一对一会议"); }
    QString triggerInput2() const override { return QStringLiteral("hey this deadline isn't gonna work for us %@ recipient is my VP, keep it professional"); }
    QString triggerOutput2() const override { return QStringLiteral("Hi Dorvel, I wanted to flag a concern regarding the current timeline. Given the scope, it may be worth discussing an adjusted deadline to ensure quality."); }
    QString triggerInput3() const override { return QStringLiteral("橙处这个不太行 %@ 对方是个体制内处长给我改改"); }
    QString triggerOutput3() const override { return QStringLiteral("橙处，关于此事，经综合评估，实施层面确实存在一些客观困难，可能需要从长计议。"); }
};

class ChineseSkillContext final : public SkillContextStrings {
public:
    QString profileHeader() const override { return QStringLiteral("用户人格档案"); }
    QString profileLevel() const override { return QStringLiteral("等级"); }
    QString profileFullText() const override { return QStringLiteral("档案全文"); }
    QString noCalibrationRecords() const override { return QStringLiteral("无校准记录"); }
    QString customAnswer() const override { return QStringLiteral("自定义"); }
    QString optionPrefix() const override { return QStringLiteral("选项"); }
    QString noNewCorpus() const override { return QStringLiteral("无新增语料"); }
};

class ChineseMemoSync final : public MemoSyncStrings {
public:
    QString title() const override { return QStringLiteral("笔记同步"); }
    QString subtitle() const override { return QStringLiteral("将 Quick Memo 自动同步到笔记应用"); }
    QString enableSync() const override { return QStringLiteral("启用同步"); }
    QString obsidian() const override { return QStringLiteral("Obsidian"); }
    QString appleNotes() const override { return QStringLiteral("Apple Notes"); }
    QString notion() const override { return QStringLiteral("Notion"); }
    QString bear() const override { return QStringLiteral("Bear"); }
    QString perNote() const override { return QStringLiteral("每条单独"); }
    QString perDay() const override { return QStringLiteral("按天"); }
    QString perWeek() const override { return QStringLiteral("按周"); }
    QString groupingMode() const override { return QStringLiteral("分组模式"); }
    QString titleTemplate() const override { return QStringLiteral("标题模板"); }
    QString titleTemplatePlaceholder() const override { return QStringLiteral("例如: ORLUNE Memo {date}"); }
    QString templateVariables() const override { return QStringLiteral("可用变量：{date}  {time}  {year}  {weekNumber}"); }
    QString templateExample() const override { return QStringLiteral("示例：ORLUNE Memo {date} → ORLUNE Memo 2026-02-20"); }
    QString vaultPath() const override { return QStringLiteral("Vault 目录"); }
    QString selectVault() const override { return QStringLiteral("选择目录"); }
    QString folderName() const override { return QStringLiteral("文件夹名称"); }
    QString databaseId() const override { return QStringLiteral("数据库 ID"); }
    QString defaultTag() const override { return QStringLiteral("默认标签"); }
    QString token() const override { return QStringLiteral("Token"); }
    QString testConnection() const override { return QStringLiteral("测试连接"); }
    QString connected() const override { return QStringLiteral("已连接"); }
    QString disconnected() const override { return QStringLiteral("未连接"); }
    QString linkOpenerMissing() const override { return QStringLiteral("缺少 %1：无法打开 Bear 链接"); }
    QString testing() const override { return QStringLiteral("测试中..."); }
    QString synced() const override { return QStringLiteral("已同步"); }
    QString syncFailed() const override { return QStringLiteral("同步失败"); }
    QString syncSuccess() const override { return QStringLiteral("同步成功"); }
    QString notionSetupTitle() const override { return QStringLiteral("Notion 配置向导"); }
    QString notionStep1() const override { return QStringLiteral("打开 Notion 开发者门户"); }
    QString notionStep2() const override { return QStringLiteral("创建 Internal Integration"); }
    QString notionStep3() const override { return QStringLiteral("复制 Integration Token"); }
    QString notionStep4() const override { return QStringLiteral("粘贴 Token 到下方"); }
    QString notionStep5() const override { return QStringLiteral("选择目标数据库"); }
    QString openNotionPortal() const override { return QStringLiteral("打开 Notion 开发者门户"); }
};

class ChineseWhisper final : public WhisperStrings {
public:
    QString whisperSectionTitle() const override { return QStringLiteral("语音识别"); }
    QString whisperModelLabel() const override { return QStringLiteral("模型"); }
    QString whisperLanguageLabel() const override { return QStringLiteral("识别语言"); }
    QString whisperLanguageAuto() const override { return QStringLiteral("自动检测"); }
    QString whisperTemperatureLabel() const override { return QStringLiteral("精确度"); }
    QString whisperDownload() const override { return QStringLiteral("下载"); }
    QString whisperCancelDownload() const override { return QStringLiteral("取消"); }
    QString whisperDownloaded() const override { return QStringLiteral("已下载"); }
    QString whisperDownloadError() const override { return QStringLiteral("下载失败"); }
    QString whisperDiskFull() const override { return QStringLiteral("磁盘已满"); }
    QString whisperChecking() const override { return QStringLiteral("校验中…"); }
    QString whisperNotPublishedFile() const override { return QStringLiteral("与发布的文件不符"); }
    QString whisperNoModelWarning() const override { return QStringLiteral("请先下载一个 Whisper 模型"); }
    QString whisperPickDownloadedModel() const override { return QStringLiteral("所选模型尚未下载：请选择一个已下载的模型，或下载此模型"); }
    QString whisperOwnFile() const override { return QStringLiteral("你自己的文件"); }
    QString whisperOwnFileInUse() const override { return QStringLiteral("你自己的文件，使用中"); }
    QString whisperModelRefused() const override { return QStringLiteral("无法加载"); }
    QString whisperReplaceOwnFileTitle() const override { return QStringLiteral("替换你自己的文件？"); }
    QString whisperReplaceOwnFileMessage() const override { return QStringLiteral("此模型文件夹中的 %@ 不是发布的文件。下载会用发布的模型替换它，并删除你的文件。"); }
    QString whisperReplace() const override { return QStringLiteral("替换"); }
    QString whisperAppleSiliconTip() const override { return QStringLiteral("本地识别在处理器上运行，在较旧的电脑上可能较慢"); }
    QString whisperBatchModeTip() const override { return QStringLiteral("本地模式不支持流式输出，松开按键后才会开始识别"); }
    QString whisperModelLoading() const override { return QStringLiteral("模型加载中…"); }
    QString whisperModelReady() const override { return QStringLiteral("模型已就绪"); }
    QString whisperModelLoadFailed() const override { return QStringLiteral("模型加载失败，请删除后重新下载"); }
    QString whisperLocalToggleLabel() const override { return QStringLiteral("纯本地语音识别"); }
    QString whisperLocalToggleSubtitle() const override { return QStringLiteral("使用设备端 Whisper 模型，音频不离设备"); }
    QString whisperCloudNeedsAccount() const override { return QStringLiteral("云端识别需要账号：未登录时语音在本机识别"); }
    QString whisperNoEngineNote() const override { return QStringLiteral("此版本不带可运行本地模型的识别引擎：模型可以下载，但无法用于识别。"); }
    QString whisperModelFileUnreadable() const override { return QStringLiteral("无法读取模型文件。"); }
    QString whisperModelFileTruncated() const override { return QStringLiteral("模型文件不完整：下载未完成。请重新下载该模型。"); }
    QString whisperModelFileWrongKind() const override { return QStringLiteral("此文件不是 ggml 格式的 Whisper 模型。"); }
    QString whisperModelFileNoTensors() const override { return QStringLiteral("模型文件中没有权重，只有文件头和词表。请重新下载该模型。"); }
    QString whisperModelFileF32Weights() const override { return QStringLiteral("此模型的权重以 32 位浮点数存储，本地引擎无法运行。请使用 f16 格式的 Whisper 模型。"); }
    QString whisperModelFileMissingToken() const override { return QStringLiteral("此模型的词表缺少本地引擎所需的词元 %@。"); }
    QString whisperModelFileUnsupportedType() const override { return QStringLiteral("此模型以 %@ 格式存储，本地引擎无法运行。请使用 f16 格式的 Whisper 模型。"); }
    QString whisperModelFileDamaged() const override { return QStringLiteral("模型文件已损坏。请删除后重新下载该模型。"); }
};

class ChineseKeys final : public KeysStrings {
public:
    QString rightHand() const override { return QStringLiteral("右 %@"); }
};

class ChineseStrings final : public StringsTable {
public:
    const OnboardingStrings& onboarding() const override
    {
        static const ChineseOnboarding section;
        return section;
    }
    const AccountStrings& account() const override
    {
        static const ChineseAccount section;
        return section;
    }
    const NavStrings& nav() const override
    {
        static const ChineseNav section;
        return section;
    }
    const OverviewStrings& overview() const override
    {
        static const ChineseOverview section;
        return section;
    }
    const LibraryStrings& library() const override
    {
        static const ChineseLibrary section;
        return section;
    }
    const MemoStrings& memo() const override
    {
        static const ChineseMemo section;
        return section;
    }
    const AIPolishStrings& aiPolish() const override
    {
        static const ChineseAIPolish section;
        return section;
    }
    const PrefsStrings& prefs() const override
    {
        static const ChinesePrefs section;
        return section;
    }
    const CommonStrings& common() const override
    {
        static const ChineseCommon section;
        return section;
    }
    const AppPickerStrings& appPicker() const override
    {
        static const ChineseAppPicker section;
        return section;
    }
    const ProfileStrings& profile() const override
    {
        static const ChineseProfile section;
        return section;
    }
    const AuthStrings& auth() const override
    {
        static const ChineseAuth section;
        return section;
    }
    const QuotaStrings& quota() const override
    {
        static const ChineseQuota section;
        return section;
    }
    const IncubatorStrings& incubator() const override
    {
        static const ChineseIncubator section;
        return section;
    }
    const FloatingCardStrings& floatingCard() const override
    {
        static const ChineseFloatingCard section;
        return section;
    }
    const BannerStrings& banner() const override
    {
        static const ChineseBanner section;
        return section;
    }
    const SkillStrings& skill() const override
    {
        static const ChineseSkill section;
        return section;
    }
    const EndpointStrings& endpoint() const override
    {
        static const ChineseEndpoint section;
        return section;
    }
    const RemoteAsrStrings& remoteAsr() const override
    {
        static const ChineseRemoteAsr section;
        return section;
    }
    const MenuBarStrings& menuBar() const override
    {
        static const ChineseMenuBar section;
        return section;
    }
    const OverlayStrings& overlay() const override
    {
        static const ChineseOverlay section;
        return section;
    }
    const AIPolishExamplesStrings& aiPolishExamples() const override
    {
        static const ChineseAIPolishExamples section;
        return section;
    }
    const SkillContextStrings& skillContext() const override
    {
        static const ChineseSkillContext section;
        return section;
    }
    const MemoSyncStrings& memoSync() const override
    {
        static const ChineseMemoSync section;
        return section;
    }
    const WhisperStrings& whisper() const override
    {
        static const ChineseWhisper section;
        return section;
    }
    const KeysStrings& keys() const override
    {
        static const ChineseKeys section;
        return section;
    }
};
// clang-format on

}  // namespace

const StringsTable& chineseStrings()
{
    static const ChineseStrings table;
    return table;
}

}  // namespace strings

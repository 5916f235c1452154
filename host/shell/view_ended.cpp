#include "view_ended.h"

namespace tessary::shell {

bool ViewRestarts::may_restart(std::int64_t now_us)
{
    if (m_count == 0 || now_us - m_window_start > m_window_us) {
        m_window_start = now_us;
        m_count = 0;
    }
    return ++m_count <= m_limit;
}

ViewEndedNotice view_ended_notice(const std::vector<std::string>& languages)
{
    const bool chinese = !languages.empty() && (languages.front() == "zh" || languages.front().starts_with("zh-"));
    if (chinese) {
        return {
            "視窗內容已停止 — Tessary",
            "視窗內容已停止運作",
            "顯示文件的頁面在短時間內連續結束了好幾次，所以不再自動重新啟動。你的文字是安全的：尚未儲存的內容已保留為草"
            "稿，"
            "重新開啟後會再提供給你。",
            "重新開啟",
            "結束",
        };
    }
    return {
        "View stopped — Tessary",
        "The view stopped working",
        "The page that shows the document ended several times in a short while, so it is not started again by "
        "itself. Your text is safe: the unsaved changes are kept as a draft and are offered again when you reopen.",
        "Reopen",
        "Quit",
    };
}

}  // namespace tessary::shell

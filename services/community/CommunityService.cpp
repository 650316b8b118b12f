#include "CommunityService.h"

#include "http/Pages.h"

#include <ascii/Ascii.h>
#include <charconv>
#include <ctime>

namespace kestrova::services {

namespace {

// Room 1 or 4 from "/ke1/..." or "/ke4/...", else 0.
int roomOf(std::string_view path)
{
    if (path.starts_with("/ke1/"))
        return 1;
    if (path.starts_with("/ke4/"))
        return 4;
    return 0;
}

// Chat text for the page: escaped, line breaks kept as <br>, other control characters dropped.
std::string chatHtml(std::string_view text)
{
    std::string out;
    for (char c : htmlEscape(text)) {
        if (c == '\n')
            out += "<br>";
        else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    }
    return out;
}

std::string clockText(Millis when)
{
    const std::time_t seconds = static_cast<std::time_t>(when / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d:%02d", parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Characters that change how the text around them is shown without showing themselves: the
// direction marks, embeddings, overrides and isolates, and the zero-width ones. A sender line or a
// message could otherwise read backwards or hide what it says. The UTF-8 length when text starts
// with one, else 0.
std::size_t invisibleFormatAt(std::string_view text)
{
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    if (at(0) == 0xD8 && at(1) == 0x9C) // U+061C
        return 2;
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) // U+FEFF
        return 3;
    if (at(0) != 0xE2)
        return 0;
    const unsigned second = at(1);
    const unsigned third = at(2);
    const bool marks =
        second == 0x80 && ((third >= 0x8B && third <= 0x8F) || (third >= 0xAA && third <= 0xAE));
    const bool isolates = second == 0x81 && (third == 0xA0 || (third >= 0xA6 && third <= 0xA9));
    return marks || isolates ? 3 : 0;
}

// Control characters other than CR and LF (C0, DEL and the C1 range) have no business in a chat
// line; NUL would even cut it short in some readers. Invisible format characters go too.
std::string withoutControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t skip = invisibleFormatAt(text.substr(i))) {
            i += skip - 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F)
            continue;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string trimLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

CommunityService::CommunityService(Store& store, const Clock& clock, CommunityOptions options)
    : m_store(store), m_clock(clock), m_options(options)
{}

Response CommunityService::handle(const Request& request)
{
    const std::string path = ascii::toLower(request.path);
    if (path == "/zxrs/" || path == "/zxrs" || path == "/zxrs/index.asp")
        return request.method == "GET" ? onlineCount() : errorPage(405, "请用 GET 访问。");
    const int room = roomOf(path);
    if (room != 0 && (path.ends_with("/sxqk/") || path.ends_with("/sxqk")) && path.size() <= 10)
        return request.method == "GET" ? messages(request, room) : errorPage(405, "请用 GET 访问。");
    if (room != 0 && path.ends_with("/lt/asp.asp") && path.size() == 15)
        return request.method == "POST" ? post(request, room) : errorPage(405, "发言请用 POST 提交。");
    return errorPage(404, "没有这个页面。");
}

Response CommunityService::onlineCount()
{
    const Millis now = m_clock.now();
    const int count = m_store.countActiveSessions(now - m_options.onlineWindow.count(), now);
    // Reloads itself every minute: the client reads the count from this page whenever it is idle.
    return pageResponse("在线人数", "<meta http-equiv=\"refresh\" content=\"60\">\r\n<p>当前在线：<span "
                                    "id=\"OnlineUser_count_span\">" +
                                        std::to_string(count) + "</span> 人</p>");
}

Response CommunityService::messages(const Request& request, int room)
{
    // "after" hides the lines up to that id: the clear button turns the page into the view of
    // newer lines only, which the periodic reload keeps.
    std::int64_t after = 0;
    const std::string raw = queryValue(request.query, "after").value_or(std::string());
    if (!raw.empty()) {
        const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), after);
        if (error != std::errc() || end != raw.data() + raw.size() || after < 0)
            return errorPage(400, "参数 after 必须是数字。");
    }
    const auto lines = m_store.recentChatLines(room, after, m_options.linesShown);
    std::int64_t newest = after;
    std::string list;
    for (const ChatLine& line : lines) {
        newest = std::max(newest, line.id);
        list += "<div class=\"line\"><span class=\"who\">" + chatHtml(line.sender) +
                "</span> <span class=\"when\">" + clockText(line.postedAt) +
                "</span><br><span class=\"text\">" + chatHtml(line.message) + "</span></div>\r\n";
    }
    if (lines.empty())
        list = "<div class=\"empty\">暂时没有消息。</div>\r\n";
    const std::string subject = room == 1 ? "科目一" : "科目四";
    std::string body = "<meta http-equiv=\"refresh\" content=\"20\">\r\n"
                       // The client's messages view shows this page from (30, 108) onwards and lays its two
                       // clear buttons over the next 50 pixels, so the text starts below and right of both.
                       "<style>body{font-size:12px;margin:160px 4px 4px 34px}.line{margin:0 0 "
                       "6px}.who{color:#06c}.when{color:#999}"
                       "#textarea{cursor:pointer;color:#c00}</style>\r\n";
    body += "<div><b>" + subject +
            "在线消息</b> <span id=\"textarea\" onclick=\"document.getElementById('lines')"
            ".innerHTML='';location.replace('?after=" +
            std::to_string(newest) + "');\">清屏</span></div>\r\n";
    body += "<div id=\"lines\">\r\n" + list + "</div>";
    return pageResponse(subject + "在线消息", body);
}

Response CommunityService::post(const Request& request, int room)
{
    if (request.body.size() > m_options.maxPostBytes)
        return errorPage(413, "发送的内容太长。");
    // The client sends "id=" + message + "&us=" + sender line, UTF-8 and unescaped: the message
    // runs up to the first "&us=".
    const std::string_view body = request.body;
    if (!body.starts_with("id="))
        return errorPage(400, "发言的格式不对：应为 id=消息&us=发言人。");
    const std::size_t split = body.find("&us=");
    if (split == std::string_view::npos)
        return errorPage(400, "发言的格式不对：缺少 &us=。");
    const std::string message = trimLineEnd(withoutControls(body.substr(3, split - 3)));
    const std::string sender = trimLineEnd(withoutControls(body.substr(split + 4)));
    if (!isValidUtf8(message) || !isValidUtf8(sender))
        return errorPage(400, "发言不是有效的 UTF-8 文字。");
    if (message.empty())
        return errorPage(400, "消息不能为空。");
    if (message.size() > m_options.maxMessageBytes)
        return errorPage(413, "消息太长，最多 " + std::to_string(m_options.maxMessageBytes) + " 个字节。");
    if (sender.size() > m_options.maxSenderBytes)
        return errorPage(413, "发言人一栏太长。");
    const Millis now = m_clock.now();
    if (m_options.postsPerWindow > 0 &&
        m_store.countEvent("chat-from:" + request.peer, now, m_options.postWindow.count()) >
            m_options.postsPerWindow) {
        Response refused = errorPage(429, "发言太频繁，请稍后再试。");
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(m_options.postWindow).count();
        refused.headers.push_back({"Retry-After", std::to_string(seconds)});
        return refused;
    }
    m_store.addChatLine(room, message, sender, now);
    return pageResponse("发言", "<p>发送成功。</p>");
}

} // namespace kestrova::services

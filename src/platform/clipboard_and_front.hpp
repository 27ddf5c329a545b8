#pragma once
// Small desktop utilities several subsystems share: plain-text pasteboard writes, whether this
// program is the frontmost application, and a scope for code that needs a release pool.
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.hpp"
#include "support/result.hpp"

namespace kivo::clipboard_and_front {

inline constexpr std::string_view kClipboardNulText = "剪贴板文本包含非法空字符";
inline constexpr std::string_view kClipboardUnavailableText = "无法访问系统 NSPasteboard";
inline constexpr std::string_view kClipboardNoPasteboardText = "获取 generalPasteboard 失败";
inline constexpr std::string_view kClipboardStringText = "构造 NSString 失败";
inline constexpr std::string_view kClipboardWriteText = "写入系统剪贴板失败";

// Replaces the pasteboard's contents with text as plain UTF-8. A text holding a NUL byte is refused
// before the pasteboard is touched; the text is fully prepared before the old contents go, so a
// refused write never leaves the user's clipboard empty. Success needs the change count to move.
support::Status<> write_clipboard_utf8(platform::Platform& platform, std::string_view text);

// Writes as above and answers the change count after the write.
support::Result<std::int64_t> write_clipboard_utf8_and_count(platform::Platform& platform, std::string_view text);

// True when the frontmost application is this process (a pid of 0 or below never is).
bool is_kivo_frontmost_app(platform::Platform& platform);

// Runs code inside a release pool. Our backends manage object lifetimes themselves, so the pool is
// the scope of the call; kept so that callers state where a pool belongs.
template <class Fn>
decltype(auto) with_autorelease_pool(Fn&& code) {
  return std::forward<Fn>(code)();
}

}  // namespace kivo::clipboard_and_front

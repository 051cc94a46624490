#include "platform/console.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
HANDLE console_of(std::FILE* stream) {
    const HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}
#endif

}  // namespace

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
    return console_of(stream) != nullptr;
#else
    return ::isatty(::fileno(stream)) == 1;
#endif
}

bool write_text(std::FILE* stream, const QString& text) {
#ifdef _WIN32
    if (const HANDLE console = console_of(stream)) {
        std::fflush(stream);
        const auto* data = reinterpret_cast<const wchar_t*>(text.utf16());
        for (qsizetype done = 0; done < text.size();) {
            DWORD written = 0;
            const auto piece = static_cast<DWORD>(std::min<qsizetype>(text.size() - done, 8192));
            if (!::WriteConsoleW(console, data + done, piece, &written, nullptr) || written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    const size_t put = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    return std::fflush(stream) == 0 && put == static_cast<size_t>(bytes.size());
}

void print_line(const QString& line) {
    write_text(stdout, line + QLatin1Char('\n'));
}

void print_error(const QString& line) {
    write_text(stderr, line + QLatin1Char('\n'));
}

#include "history/journal_lines.h"

#include <QByteArray>
#include <QByteArrayView>

namespace journal_detail {

namespace {

bool is_integer(const rapidjson::Value& value) {
    return value.IsInt64() || value.IsUint64();
}

// As the general library reads an integer into a type of the other sign: its bits.
template <typename T>
T integer(const rapidjson::Value& value) {
    return value.IsInt64() ? static_cast<T>(value.GetInt64()) : static_cast<T>(value.GetUint64());
}

std::string_view string_of(const rapidjson::Value& value) {
    return {value.GetString(), value.GetStringLength()};
}

}  // namespace

NativePath path_of_text(std::string_view text) {
#ifdef Q_OS_WIN
    return to_native(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
#else
    return NativePath(text);  // the path's own bytes: written as text
#endif
}

NativePath path_of_bytes(std::string_view base64) {
    const QByteArray decoded =
        QByteArray::fromBase64(QByteArray(base64.data(), static_cast<qsizetype>(base64.size())));
    return NativePath(reinterpret_cast<const NativeChar*>(decoded.constData()),
                      static_cast<size_t>(decoded.size()) / sizeof(NativeChar));
}

LineWriter& LineWriter::begin(const char* kind) {
    buffer.Clear();
    writer.Reset(buffer);
    writer.StartArray();
    return text(kind);
}

LineWriter& LineWriter::number(qint64 value) {
    writer.Int64(value);
    return *this;
}

LineWriter& LineWriter::text(const char* value) {
    writer.String(value);
    return *this;
}

LineWriter& LineWriter::path(const NativePath& value) {
#ifdef Q_OS_WIN
    const QByteArray text = QString::fromStdWString(value).toUtf8();
    writer.String(text.constData(), static_cast<rapidjson::SizeType>(text.size()));
#else
    if (QByteArrayView(value.data(), static_cast<qsizetype>(value.size())).isValidUtf8()) {
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
        return *this;
    }
    const QByteArray shown = from_native(value).toUtf8();
    const QByteArray bytes =
        QByteArray(value.data(), static_cast<qsizetype>(value.size())).toBase64();
    writer.StartObject();
    writer.Key("text");
    writer.String(shown.constData(), static_cast<rapidjson::SizeType>(shown.size()));
    writer.Key("bytes");
    writer.String(bytes.constData(), static_cast<rapidjson::SizeType>(bytes.size()));
    writer.EndObject();
#endif
    return *this;
}

LineWriter& LineWriter::identity(const FileIdentity& value) {
    writer.Uint64(value.device);
    writer.Uint64(value.inode);
    writer.Int64(value.size);
    writer.Int64(value.mtime_ns);
    writer.Int64(value.ctime_ns);
    return *this;
}

std::string_view LineWriter::end() {
    writer.EndArray();
    buffer.Put('\n');
    return {buffer.GetString(), buffer.GetSize()};
}

bool LineReader::parse(const char* begin, const char* end) {
    document.SetNull();
    allocator.Clear();
    document.Parse<rapidjson::kParseValidateEncodingFlag>(begin, static_cast<size_t>(end - begin));
    return !document.HasParseError() && document.IsArray() && document.Size() >= 1 &&
           document[0].IsString();
}

std::string_view LineReader::kind() const {
    return string_of(line()[0]);
}

std::string_view LineReader::text(size_t at) const {
    if (at >= size() || !line()[static_cast<rapidjson::SizeType>(at)].IsString()) {
        return {};
    }
    return string_of(line()[static_cast<rapidjson::SizeType>(at)]);
}

std::optional<qint64> LineReader::number(size_t at) const {
    if (at >= size() || !is_integer(line()[static_cast<rapidjson::SizeType>(at)])) {
        return std::nullopt;
    }
    return integer<qint64>(line()[static_cast<rapidjson::SizeType>(at)]);
}

NativePath LineReader::path(size_t at) const {
    if (at >= size()) {
        return {};
    }
    const rapidjson::Value& value = line()[static_cast<rapidjson::SizeType>(at)];
    if (value.IsString()) {
        return path_of_text(string_of(value));
    }
    const auto bytes = value.IsObject() ? value.FindMember("bytes") : value.MemberEnd();
    if (bytes == value.MemberEnd() || !bytes->value.IsString()) {
        return {};
    }
    return path_of_bytes(string_of(bytes->value));
}

std::optional<FileIdentity> LineReader::identity(size_t first) const {
    if (size() < first + 5) {
        return std::nullopt;
    }
    for (size_t i = first; i < first + 5; ++i) {
        if (!is_integer(line()[static_cast<rapidjson::SizeType>(i)])) {
            return std::nullopt;
        }
    }
    const auto at = [&](size_t i) -> const rapidjson::Value& {
        return line()[static_cast<rapidjson::SizeType>(i)];
    };
    return FileIdentity{integer<quint64>(at(first)), integer<quint64>(at(first + 1)),
                        integer<qint64>(at(first + 2)), integer<qint64>(at(first + 3)),
                        integer<qint64>(at(first + 4))};
}

}  // namespace journal_detail

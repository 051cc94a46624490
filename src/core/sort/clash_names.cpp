#include "sort/clash_names.h"

#include <string>

#include "platform/name_length.h"

namespace {

// Where a name's extension starts; its end for none.
size_t extension_at(const NativePath& name) {
    const size_t dot = name.rfind(NativeChar('.'));
    return dot != NativePath::npos && dot > 0 && dot + 1 < name.size() ? dot : name.size();
}

// The stem, cut where stem + added + extension + reserve would be too long.
NativePath fitted(const NativePath& name, const NativePath& added, size_t reserve) {
    const size_t stem_end = extension_at(name);
    const size_t tail = added.size() + (name.size() - stem_end) + reserve;
    const size_t room = tail < static_cast<size_t>(NAME_LIMIT) ? NAME_LIMIT - tail : 0;
    NativePath result = native_start_within(name.substr(0, stem_end), room);
    result += added;
    result += name.substr(stem_end);
    return result;
}

}  // namespace

NativePath native_clash_name(const NativePath& name, int n, ClashStyle style, size_t reserve) {
    switch (style) {
        case ClashStyle::number_suffix:
            break;
    }
    NativePath suffix(1, NativeChar('_'));
    const std::string number = std::to_string(n);
    suffix.append(number.begin(), number.end());
    return fitted(name, suffix, reserve);
}

NativePath native_name_within(const NativePath& name, size_t reserve) {
    return name.size() + reserve <= static_cast<size_t>(NAME_LIMIT) ? name
                                                                    : fitted(name, {}, reserve);
}

/*
 * Builds the name a clashing file takes from its own name and a number: "a.txt" with 1 gives
 * "a_1.txt".
 */
#include "sort/clash_names.h"

#include <string>

namespace {

NativePath with_number_suffix(const NativePath& name, int n) {
    const size_t dot = name.rfind(NativeChar('.'));
    // A dot that starts or ends the name opens no extension: ".rc" gives ".rc_1", "a." gives
    // "a._1".
    const bool has_ext = dot != NativePath::npos && dot > 0 && dot + 1 < name.size();
    const size_t stem_end = has_ext ? dot : name.size();
    NativePath result = name.substr(0, stem_end);
    result.push_back(NativeChar('_'));
    const std::string number = std::to_string(n);
    result.append(number.begin(), number.end());
    if (has_ext) {
        result += name.substr(dot);
    }
    return result;
}

}  // namespace

NativePath native_clash_name(const NativePath& name, int n, ClashStyle style) {
    switch (style) {
        case ClashStyle::number_suffix:
            break;
    }
    return with_number_suffix(name, n);
}

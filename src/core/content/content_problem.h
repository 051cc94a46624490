#pragma once

#include <QString>

#include "model/enum_words.h"

// Why a file's text was not read whole: such a file is taken by no rule that asks for its text.
enum class ContentProblem : quint8 {
    none,
    too_many_pages,
    too_much_text,
    member_too_large,
    too_many_members,
    too_slow,
    encrypted,
    damaged,
    unreadable,
    out_of_memory,
};

// The words a plan shows for it.
inline constexpr EnumWord<ContentProblem> CONTENT_PROBLEMS[] = {
    {ContentProblem::none, "", ""},
    {ContentProblem::too_many_pages, "pages", "内容未读完：超过 50 页"},
    {ContentProblem::too_much_text, "text", "内容未读完：超过 2 MiB 文字"},
    {ContentProblem::member_too_large, "member", "内容未读完：其中一项解压后超过 16 MiB"},
    {ContentProblem::too_many_members, "members", "内容未读完：超过 2000 项"},
    {ContentProblem::too_slow, "slow", "内容未读完：超过 2 秒"},
    {ContentProblem::encrypted, "encrypted", "无法读取内容：已加密"},
    {ContentProblem::damaged, "damaged", "无法读取内容：文件已损坏"},
    {ContentProblem::unreadable, "unreadable", "无法读取内容：文件无法打开"},
    {ContentProblem::out_of_memory, "memory", "无法读取内容：内存不足"},
};

inline QString content_problem_text(ContentProblem problem) {
    return text_of(CONTENT_PROBLEMS, problem);
}

#include "model/result.h"

// A reading that failed for this reason, as the readers give it back; its text is the plan's.
inline Failure content_failure(ContentProblem problem) {
    return Failure{FailureCode::unreadable, content_problem_text(problem)};
}

#!/usr/bin/env python3
"""Makes the manual page ordvale(1) from the program's own usage text (`ordvale --help`):
   make_manpage.py HELP_TEXT_FILE OUT_DIR
writes OUT_DIR/man1/ordvale.1 (English, for the default locale) and OUT_DIR/zh_CN/man1/ordvale.1
(Chinese, the usage's own words). The English page takes each line of the usage through the table
below, so a line the usage gains without an English one stops the build instead of going missing.
"""
import datetime
import os
import re
import sys

# The usage's section headings, and the English words of every line it holds.
SECTIONS = {
    "用法:": ("SYNOPSIS", "用法"),
    "命令:": ("COMMANDS", "命令"),
    "选项:": ("OPTIONS", "选项"),
    "退出状态:": ("EXIT STATUS", "退出状态"),
    "环境变量:": ("ENVIRONMENT", "环境变量"),
}
PLACEHOLDERS = {"目标文件夹": "DIR", "规则文件": "FILE", "文件夹": "FOLDER", "编号": "N", "目录": "DIR",
                "文件": "FILE", "路径": "PATH"}
ENGLISH = {
    "扫描文件夹并按分类整理（默认复制，--move 移动）":
        "Scan FOLDER and sort its files into category folders (copies unless --move).",
    "撤销最近一次整理（正在进行时不撤销），或 --id 指定的整理":
        "Undo the newest run (not while it is in progress), or the run given by --id.",
    "列出可撤销的整理记录，第一列是整理编号":
        "List the runs that can be undone, their number in the first column.",
    "列出生效的条件规则和分类规则": "List the condition rules and category rules in force.",
    "同时扫描所有子文件夹": "Scan all subfolders too.",
    "深度扫描时保留子文件夹结构": "With --deep, keep each file's subfolders below its destination.",
    "移动后删除因此变空的子文件夹（可撤销）":
        "After a move, remove the subfolders it left empty (undone with the run).",
    "子文件夹与日期：相册保持完整（默认）、相册在前，或日期在前":
        "Kept subfolders and date folders: albums stay whole (the default), album first, or date "
        "first.",
    "移动文件": "Move the files.",
    "复制文件（默认）": "Copy the files (the default).",
    "整理到此文件夹（默认为扫描的文件夹）": "Sort into DIR (the scanned folder unless given).",
    "重复文件：照常整理（默认）、跳过、移到「重复文件」，或移到回收站":
        "Duplicates: sort them as any file (the default), skip them, move them into "
        "\"重复文件\", or put them into the system's trash.",
    "一组相同的文件保留哪一个：最早的（默认）、已整理的，或此文件夹中的":
        "Which of a set of identical files stays: the oldest (the default), one already sorted, "
        "or the one in FOLDER",
    "（in: 可多次给出，先给出的优先）": "(in: may be repeated; the first given wins).",
    "查找相似照片：跳过、移到「相似照片」，或移到回收站（每组保留像素最多的一张）":
        "Look for similar photos (resized, recompressed, cropped a little): skip them, move "
        "them into \"相似照片\", or into the trash (each set keeps its photo of most pixels).",
    "相似程度：严格、一般（默认）或宽松":
        "How alike similar photos are: strict, normal (the default) or loose.",
    "使用此规则文件（也可以是 rules --json 的输出）":
        "Use the rules in FILE (the output of rules --json too).",
    "检查规则文件，逐行列出每个问题及其位置":
        "Check a rules file: every problem, one a line, with where it is.",
    "只显示将要进行的操作，不做任何更改": "Only show what would be done; change nothing.",
    "撤销该编号的整理（见 history 的第一列）":
        "Undo run N (the first column of history).",
    "之后的整理又移动了其中的文件时，先撤销那些整理":
        "Where later runs moved files of that run again, undo those first.",
    "只撤销该整理放在此路径的文件及其同组文件（可多次给出）":
        "Undo only the file the run placed at PATH, with its companion files (may be repeated)",
    "（文件夹代表整理放在其中的所有文件；相对路径从整理的目标文件夹算起）":
        "(a folder stands for every file the run placed below it; a relative PATH is taken from "
        "the run's target folder).",
    "以 JSON 输出": "Write JSON Lines.",
    "全部文件已整理（或无事可做）": "Every file was placed (or there was nothing to do).",
    "有文件失败或有文件夹无法读取，或整理无法记录、目标无法写入、输出无法写入":
        "Some files failed or some folders could not be read, or the run could not be recorded, "
        "the target cannot be written, or the output could not be written.",
    "用法错误、规则文件无法读取、文件夹不是文件夹，或是系统文件夹、无效的目标文件夹":
        "A usage error, a rules file that cannot be read, a FOLDER that is not a folder, or a "
        "system folder or an invalid target folder.",
    "被 Ctrl+C 或 SIGTERM 停止（已整理的部分可以撤销）":
        "Stopped by Ctrl+C or SIGTERM (what was placed can be undone).",
    "规则保存在 目录/config，整理记录保存在 目录/data":
        "Keep the rules in DIR/config and the history in DIR/data.",
    "规则文件 user_rules.json 的格式见使用帮助的“规则”一页。":
        "The rules file user_rules.json is described on the guide's rules page (规则).",
    "不带命令启动时打开程序窗口。": "Started without a command, the program opens its window.",
}
WORDS = {
    "en": {
        "name": "ordvale \\- sort the files of a folder into category folders",
        "description": (
            "Ordvale sorts the files of a folder into subfolders named after their categories "
            "(图片, 文档, 视频, 音乐, 压缩包, 安装包, 代码文件, 其他文件), by rules the user can "
            "edit. It never replaces a file, and every run is recorded so that it can be undone. "
            "The commands below do without a window what the window does; they share its rules "
            "and its history."),
        "files": "FILES",
        "files_text": [
            ("~/.config/Ordvale/user_rules.json", "The rules: categories, condition rules, date "
             "folders and names."),
            ("~/.config/Ordvale/watch.json", "The watched folders."),
            ("~/.local/share/Ordvale/history/", "The runs' journals, from which they are undone."),
        ],
        "see_also": "SEE ALSO",
        "guide": "The user's guide (in Chinese):",
        "description_heading": "DESCRIPTION",
        "name_heading": "NAME",
    },
    "zh_CN": {
        "name": "ordvale \\- 把文件夹中的文件按分类整理到子文件夹",
        "description": (
            "电脑Ordvale 按用户可以修改的规则，把文件夹中的文件整理到以分类命名的子文件夹"
            "（图片、文档、视频、音乐、压缩包、安装包、代码文件、其他文件）。它从不替换已有的文件，"
            "每次整理都有记录，可以撤销。下面的命令不开窗口完成窗口所做的事，与窗口共用规则和整理记录。"),
        "files": "文件",
        "files_text": [
            ("~/.config/Ordvale/user_rules.json", "规则：分类、条件规则、日期文件夹和重命名。"),
            ("~/.config/Ordvale/watch.json", "自动整理的监视列表。"),
            ("~/.local/share/Ordvale/history/", "整理记录，撤销依据它们进行。"),
        ],
        "see_also": "参见",
        "guide": "使用帮助：",
        "description_heading": "描述",
        "name_heading": "名称",
    },
}
GUIDE = "/usr/share/doc/ordvale/guide/README.md"


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def breakable(text):
    """Chinese text with a place to break after each of its stops: groff breaks lines only at
    spaces otherwise."""
    return re.sub("([，、。；：）])", r"\1\\:", text)


def english(line):
    if line not in ENGLISH:
        sys.exit(f"make_manpage.py: no English words for the usage line: {line}")
    return ENGLISH[line]


def placeholders(text):
    for chinese, latin in PLACEHOLDERS.items():
        text = text.replace(chinese, latin)
    return text


def parse(usage):
    """The usage as (heading, entries) pairs, each entry (term, [lines]); lines after the last
    section are notes."""
    sections, notes, current = [], [], None
    for raw in usage.splitlines():
        if raw in SECTIONS:
            current = (raw, [])
            sections.append(current)
        elif not raw.strip():
            current = None
        elif current is None:
            notes.append(raw.strip())
        elif current[0] == "用法:":
            if raw.startswith("  ordvale"):
                current[1].append((raw.strip(), []))
            else:  # the command's next line, kept as the usage breaks it
                current[1][-1][1].append(raw.strip())
        elif raw.startswith("                "):
            current[1][-1][1].append(raw.strip())
        else:
            term, _, text = raw.strip().partition("  ")
            current[1].append((term, [text.strip()] if text.strip() else []))
    return sections, notes


def page(usage, language, version):
    words = WORDS[language]
    sections, notes = parse(usage)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    date = datetime.date.fromtimestamp(int(epoch)) if epoch else datetime.date.today()
    out = [f'.TH ORDVALE 1 "{date:%Y-%m-%d}" "电脑Ordvale {version}" "电脑Ordvale"',
           ".nh", ".ad l", f".SH {words['name_heading']}", words["name"]]
    for heading, entries in sections:
        title = SECTIONS[heading][0] if language == "en" else SECTIONS[heading][1]
        out.append(f".SH {title}")
        if heading == "用法:":
            for term, more in entries:
                shown = [placeholders(line) if language == "en" else line for line in [term] + more]
                out += [".PP", ".nf", ".B " + escape(shown[0])]
                out += [".B \\ \\ \\ \\ " + escape(line) for line in shown[1:]] + [".fi"]
            out += [f".SH {words['description_heading']}",
                    breakable(escape(words["description"]))]
            for note in notes:
                out += [".PP", escape(english(note)) if language == "en" else breakable(escape(note))]
            continue
        for term, lines in entries:
            shown = placeholders(term) if language == "en" else term
            text = (" ".join(english(line) for line in lines) if language == "en" else
                    breakable(escape("".join(lines))))
            out += [".TP", ".B " + escape(shown), text if language != "en" else escape(text)]
    out.append(f".SH {words['files']}")
    for path, text in words["files_text"]:
        out += [".TP", ".I " + escape(path), breakable(escape(text))]
    out += [f".SH {words['see_also']}", escape(words["guide"]), ".I " + escape(GUIDE)]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_manpage.py HELP_TEXT_FILE VERSION OUT_DIR")
    usage = open(sys.argv[1], encoding="utf-8").read()
    version, out_dir = sys.argv[2], sys.argv[3]
    for language, folder in (("en", "man1"), ("zh_CN", "zh_CN/man1")):
        os.makedirs(os.path.join(out_dir, folder), exist_ok=True)
        with open(os.path.join(out_dir, folder, "ordvale.1"), "w", encoding="utf-8") as file:
            file.write(page(usage, language, version))


if __name__ == "__main__":
    main()

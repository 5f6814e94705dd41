# SPDX-License-Identifier: GPL-3.0-or-later
# The table of bench/open.sh: every figure of the editor beside the bare QPlainTextEdit's, the ratio
# between them and the goal. Figures are medians over the runs of a case.
#   python3 open-table.py OUT_DIR BEFORE_FILE LARGE_BYTES HUGE_BYTES LINE_BYTES
import glob
import os
import statistics
import sys

out, before_file = sys.argv[1], sys.argv[2]
size_large, size_huge, size_line = (int(a) for a in sys.argv[3:6])


# The medians of a case's runs; {} when it did not run, {"failed": 1} when no run of it finished.
def load(name):
    paths = [p for p in sorted(glob.glob(f"{out}/{name}.[0-9]*")) if not p.endswith(".err")]
    runs = []
    for path in paths:
        with open(path) as lines:
            values = dict((k, float(v)) for k, v in (l.split() for l in lines if l.strip()))
        if values:
            # What opening the file added to the process, beside the process's whole size.
            if "rss_after_kib" in values and "rss_before_kib" in values:
                values["rss_added_kib"] = values["rss_after_kib"] - values["rss_before_kib"]
            runs.append(values)
    if paths and not runs:
        return {"failed": 1}
    keys = set().union(*runs) if runs else set()
    return {k: statistics.median(r[k] for r in runs if k in r) for k in keys}


# Figures of an earlier main kept in BEFORE_FILE ("key value" lines, "#" comments; "label" names
# the main they were measured on), for the goals that compare with it.
before, before_label = {}, "before"
if os.path.exists(before_file):
    with open(before_file) as lines:
        for key, value in (l.split() for l in lines if l.strip() and not l.startswith("#")):
            if key == "label":
                before_label = value
            else:
                before[key] = float(value)

rows = []  # (label, editor cell, peer cell, ratio, goal) or a section title


def section(title):
    rows.append(title)


def cell(values, key, kind, size):
    if kind == "ms":
        return (f"{values[key]:.1f}", values[key]) if key in values else ("failed" if values else "-", None)
    if kind == "mib":
        return (f"{values[key] / 1024:.0f}", values[key]) if key in values else ("failed" if values else "-", None)
    if kind == "x":
        return (f"{values[key] * 1024 / size:.2f}x", values[key]) if key in values else ("failed" if values else "-", None)
    p50, p99 = values.get(key + "_p50"), values.get(key + "_p99")
    if p99 is None:
        return ("failed" if values else "-", None)
    return (f"{p50:.2f} / {p99:.2f}", p99)


def row(label, case, key, kind, goal, size=0, peer=True, before_key=None):
    editor = load(f"{case}.editor")
    plain = load(f"{case}.plain") if peer else {}
    ed_text, ed = cell(editor, key, kind, size)
    pl_text, pl = cell(plain, key, kind, size) if peer else ("-", None)
    ratio = f"{ed / pl:.2f}" if ed is not None and pl else "-"
    if before_key is not None:
        if kind == "p":
            was = [before.get(f"{before_key}_p50"), before.get(f"{before_key}_p99")]
            kept = f"{was[0]:.2f} / {was[1]:.2f}" if None not in was else None
        else:
            kept = f"{before[before_key]:.1f}" if before_key in before else None
        goal = f"<= {kept} ({before_label})" if kept else "no slower than before (no figure kept)"
    rows.append((label, ed_text, pl_text, ratio, goal))
    return ed


pp = "p50 / p99 ms"
large = load("open.editor") or load("open.plain")
section(f"{size_large / 1e6:.0f} MB file, {int(large.get('lines', 0)):,} lines")
row("first paint (ms)", "open", "first_paint_ms", "ms", "<= 1000")
row("memory before reading (MiB)", "open", "rss_before_kib", "mib", "-")
row("memory after opening (x file)", "open", "rss_after_kib", "x", "<= 2.5", size_large)
row("  of it added by opening (x file)", "open", "rss_added_kib", "x", "-", size_large)
row("  of it private (x file)", "open", "anon_after_kib", "x", "-", size_large)
row("peak while opening (x file)", "open", "hwm_kib", "x", "<= 3.5", size_large)
row("memory after typing 10 (x file)", "open", "rss_after_edit_kib", "x", "<= 2.5", size_large)
for where in ("start", "middle", "end"):
    row(f"typed char, {where} ({pp})", "edit", f"typed_{where}", "p", "p99 <= 16")
    row(f"Return, {where} ({pp})", "edit", f"return_{where}", "p", "p99 <= 16")
    row(f"Backspace, {where} ({pp})", "edit", f"backspace_{where}", "p", "p99 <= 16")
row(f"page down frame ({pp})", "edit", "page_down", "p", "<= 16")
row(f"scroll bar step frame ({pp})", "edit", "scroll_step", "p", "<= 16")
row(f"scroll bar jump frame ({pp})", "edit", "scroll_jump", "p", "<= 16")
goto_line = int(load("edit.editor").get("goto_line", 1_000_000))
row(f"go to line {goto_line:,} ({pp})", "edit", "goto", "p", "<= 16")
row(f"find next, new query ({pp})", "edit", "find_new", "p", "<= 50")
row(f"  until its \"n of m\" shows ({pp})", "edit", "find_new_told", "p", "-")
row(f"find next, same query ({pp})", "edit", "find_again", "p", "<= 50")
row(f"find, no match ({pp})", "edit", "find_missing", "p", "<= 50")
row("Select All, type a char (ms)", "edit", "select_all_type_p50", "ms", "<= 100")
row("  and its undo (ms)", "edit", "select_all_undo_p50", "ms", "<= 100")

if size_huge:
    section(f"{size_huge / 1e9:.1f} GB file, editor only")
    row("first paint (ms)", "huge", "first_paint_ms", "ms", "-", peer=False)
    row("memory after opening (x file)", "huge", "rss_after_kib", "x", "<= 2.5", size_huge, peer=False)
    row("  of it added by opening (x file)", "huge", "rss_added_kib", "x", "-", size_huge, peer=False)
    row("peak while opening (x file)", "huge", "hwm_kib", "x", "<= 3.5", size_huge, peer=False)
    row(f"typed char, middle ({pp})", "huge", "typed_middle", "p", "p99 <= 16", peer=False)
    row("memory after typing 10 (x file)", "huge", "rss_after_edit_kib", "x", "<= 2.5", size_huge, peer=False)
else:
    section("1 GB file: skipped")

for case, title in (("line", "no wrap"), ("wrap", "wrapped")):
    section(f"one {size_line / 1e6:.0f} MB line, {title}")
    row("first paint (ms)", case, "first_paint_ms", "ms", "<= 1000")
    row(f"typed char, middle ({pp})", case, "typed_middle", "p", "p99 <= 16")
    row(f"typed char, end ({pp})", case, "typed_end", "p", "p99 <= 16")

section("small file, 1,000 lines of .js")
row("first paint (ms)", "small", "first_paint_ms", "ms", "", before_key="small_first_paint_ms")
for label, key in (("typed char", "typed_middle"), ("Return", "return_middle"), ("Backspace", "backspace_middle")):
    row(f"{label}, middle ({pp})", "small", key, "p", "", before_key=f"small_{key}")
delay = int(load("small.editor").get("coloring_delay_ms", 0))
row(f"colouring after a char, .js ({pp})", "small", "coloring", "p", "", peer=False, before_key="small_coloring")
row(f"colouring after a char, .swift ({pp})", "swift", "coloring", "p", "", peer=False,
    before_key="swift_coloring")

widths = (48, 17, 17, 7)
print(f"{'':{widths[0]}} {'editor tab':>{widths[1]}} {'QPlainTextEdit':>{widths[2]}} {'ratio':>{widths[3]}}  goal")
for r in rows:
    if isinstance(r, str):
        print(f"\n{r}")
        continue
    label, ed, pl, ratio, goal = r
    print(f"  {label:{widths[0] - 2}} {ed:>{widths[1]}} {pl:>{widths[2]}} {ratio:>{widths[3]}}  {goal}")
print(f"\nratios: editor / QPlainTextEdit (of p99 where two figures are shown); memory is the process's "
      f"VmRSS and VmHWM over the file's size; colouring includes the document's {delay} ms pause after typing.")

#!/usr/bin/env python3
"""The loop check on fixture/: every kind of loop caller is a site, however it hides from a text scan, nothing
else is; the table must match. On fixture_runtime/: a loop added to the runtime's own file is refused."""
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture")
RUNTIME_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture_runtime")

# Every site of the fixture and what kind of caller it is; any other function is none.
SITES = {
    "room_popups/GiftPopups.cpp:CGiftSend::Send": "a new caller of a wrapper",
    "media/capture/Grabbel.cpp:Grabbel::ShowSetUp": "calls a wrapper through its namespace",
    "room_popups/Settings.cpp:CSettings::OpenCamera": "a caller of a caller (member of a type the header names)",
    "room_popups/Settings.cpp:CSettings::Notify": "a dispatcher that runs a box itself",
    "room_popups/Settings.cpp:RunDefault": "a loop function kept as a value",
    "room_popups/Settings.cpp:CSettings::Ask": "a call of a stored callable holding a loop function",
    "room_ui/Panel.cpp:WaitForAnswer": "g_main_context_iteration",
    "room_ui/Panel.cpp:CPanel::Refresh": "a function whose callee runs a loop",
    "room_ui/Panel.cpp:CPanel::ChooseFile": "gtk_native_dialog_run",
    "room_ui/Panel.cpp:CPanel::PickCount": "a combo opened from code",
    "room_ui/Panel.cpp:CPanel::OnContextMenu": "a listener's handler running a menu",
    "room_ui/Panel.cpp:Asker::Ask": "a class-body method after a function with a row",
    "room_ui/Inline.h:CInline::Confirm": "a loop in a header",
    "platform/duilib/Loops.cpp:CComboUI::Activate": "a combo's list",
    # Ways to hide from a text scan.
    "room_ui/Evasions.cpp:g_confirm": "a lambda outside any function body",
    "room_ui/Evasions.cpp:CEvasions::AskLater": "a caller of that lambda",
    "room_ui/Evasions.cpp:CEvasions::WaitHere": "a modal loop object not named *loop",
    "room_ui/Evasions.cpp:CEvasions::WaitThere": "a modal loop's Run through a member pointer",
    "room_ui/Evasions.cpp:CEvasions::Pump": "the runtime's loop through a function pointer",
    "room_ui/Evasions.cpp:CEvasions::ByPointer": "a wrapper through a function pointer",
    "room_ui/Evasions.cpp:CEvasions::ByMember": "a wrapper through a member pointer",
    "room_ui/Evasions.cpp:CEvasions::ByMacro": "a wrapper through a macro",
    "room_ui/Evasions.cpp:CEvasions::Split": "a wrapper's call split over two lines",
    "room_ui/Evasions.cpp:CEvasions::SplitPump": "the runtime's loop called over two lines",
    "room_ui/Evasions.inl:AskInline": "an .inl file",
}


def run_on(root, *args):
    p = subprocess.run([sys.executable, CHECK, "--root", root, *args], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def run(*args):
    return run_on(FIXTURE, *args)


def main():
    failures = []
    code, out = run("--list")
    listed = {line.split(" (line")[0] for line in out.splitlines() if line.strip()}
    for site in sorted(set(SITES) - listed):
        failures.append(f"not found: {site} ({SITES[site]})")
    for site in sorted(listed - set(SITES)):
        failures.append(f"found but no site: {site}")

    work = tempfile.mkdtemp(prefix="varnet-loop-check-")
    try:
        table = os.path.join(work, "table.cpp")
        rows = sorted(SITES)
        with open(table, "w", encoding="utf-8") as f:
            f.write("".join(f'{{"{s}", {{}}}},\n' for s in rows))
        code, out = run("--table", table)
        if code != 0:
            failures.append(f"the whole table is refused: {out}")
        # One row missing, one naming no site.
        with open(table, "w", encoding="utf-8") as f:
            f.write("".join(f'{{"{s}", {{}}}},\n' for s in rows[1:]))
            f.write('{"room_ui/Panel.cpp:CPanel::Describe", {}},\n')
        code, out = run("--table", table)
        if code != 1 or f"missing from the table: {rows[0]}" not in out or "no call site: room_ui/Panel.cpp:CPanel::Describe" not in out:
            failures.append(f"a missing and a stale row are not both reported (exit {code}): {out}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    # A wrapper added to the runtime's own loop file: refused, the runtime's known loops are not.
    code, out = run_on(RUNTIME_FIXTURE, "--list")
    if code != 1 or "Win32Loop.cpp:WaitForReply" not in out or "Win32Loop.cpp:RunFrame" in out:
        failures.append(f"a loop added to the runtime's file is not refused alone (exit {code}): {out}")

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
